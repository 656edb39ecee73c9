#include "editor/PluginEditor.h"

#include "plugin/PluginProcessor.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
enum class Look { BI, Kn, A, B, C, D, E, F };

struct KnobLayout
{
    const char* parameterId;
    Look look;
    bool popup;
    const char* suffix;
    int x, y, w, h;
};

// In the order the knobs are created, which is also their stacking order.
constexpr KnobLayout knobLayout[GuipluginAudioProcessorEditor::numKnobs] = {
    { "driveKnob",     Look::A,  false, "",    117,  871, 381, 370 },
    { "driveTypeKnob", Look::E,  false, "",    202,  605, 240, 199 },
    { "LFKnob",        Look::B,  true,  " dB", 694, 1213, 273, 280 },
    { "HFKnob",        Look::B,  true,  " dB", 694,  422, 273, 280 },
    { "LMKnob",        Look::C,  true,  " dB", 1257, 1257, 235, 224 },
    { "HMKnob",        Look::C,  true,  " dB", 1257, 448, 235, 224 },
    { "LMQKnob",       Look::C,  true,  "",    1470, 1496, 119, 114 },
    { "HMQKnob",       Look::C,  true,  "",    1470, 683, 119, 114 },
    { "LFFreqKnob",    Look::D,  true,  "",    715, 1616, 281, 207 },
    { "HFFreqKnob",    Look::D,  false, "",    715,  829, 281, 207 },
    { "LMFreqKnob",    Look::F,  false, "",    1257, 1573, 218, 259 },
    { "HMFreqKnob",    Look::F,  false, "",    1257, 761, 218, 259 },
    { "intrimKnob",    Look::BI, true,  " dB", 1255,  44,  75,  75 },
    { "outtrimKnob",   Look::BI, true,  " dB", 1340,  44,  75,  75 },
    { "drymixKnob",    Look::Kn, true,  " %",  1427,  44,  75,  75 },
    { "lpKnob",        Look::C,  true,  " Hz", 253, 1565, 158, 152 },
    { "hpKnob",        Look::C,  true,  " Hz", 253, 1353, 158, 152 },
};

constexpr const char* sliderAttachmentOrder[GuipluginAudioProcessorEditor::numKnobs] = {
    "LMKnob", "HMKnob", "LMQKnob", "HMQKnob", "LFKnob", "HFKnob", "LFFreqKnob", "HFFreqKnob",
    "LMFreqKnob", "HMFreqKnob", "driveKnob", "driveTypeKnob", "intrimKnob", "outtrimKnob",
    "drymixKnob", "lpKnob", "hpKnob"
};

int knobIndex (const char* parameterId)
{
    for (int i = 0; i < GuipluginAudioProcessorEditor::numKnobs; ++i)
        if (juce::String (knobLayout[i].parameterId) == parameterId)
            return i;

    jassertfalse;
    return 0;
}

juce::Image imageFromResource (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

constexpr auto sizeRatioKey = "sizeRatio";
} // namespace

GuipluginAudioProcessorEditor::GuipluginAudioProcessorEditor (GuipluginAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      backgroundImage (imageFromResource (BinaryData::DUN_A_backF_png, BinaryData::DUN_A_backF_pngSize)),
      audioProcessor (p),
      presetBox (p.getPresetManager()),
      tooltipWindow (nullptr, 700),
      hfSwitch ("HFButton"),
      lfSwitch ("LFButton"),
      lmSwitch ("LMButton"),
      hmSwitch ("HMButton"),
      driveSwitch ("DriveButton"),
      lphpSwitch ("LPHPButton"),
      saveButton ("Save Button"),
      deleteButton ("Delete Button"),
      previousPresetButton ("Previous Preset Button"),
      nextPresetButton ("Next Preset Button"),
      powerSwitch ("powerButton"),
      ultraSwitch ("ultraButton"),
      leftMeter (&p.leftPeakLevel, &p.leftRmsLevel),
      rightMeter (&p.rightPeakLevel, &p.rightRmsLevel)
{
    tooltipWindow.setLookAndFeel (&tooltipLookAndFeel);

    const std::array<juce::LookAndFeel*, 8> looks { &lookAndFeelBI, &lookAndFeelKn, &lookAndFeelA, &lookAndFeelB,
                                                    &lookAndFeelC, &lookAndFeelD, &lookAndFeelE, &lookAndFeelF };

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto& layout = knobLayout[i];
        auto& slider = sliders[i];

        slider = std::make_unique<juce::Slider> (layout.parameterId);
        addAndMakeVisible (*slider);
        slider->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->setLookAndFeel (looks[(size_t) layout.look]);

        if (layout.popup)
            slider->setPopupDisplayEnabled (true, false, this);

        slider->setTextValueSuffix (layout.suffix);
    }

    addAndMakeVisible (presetBox);
    presetBox.setLookAndFeel (&presetLookAndFeel);

    addAndMakeVisible (leftMeter);
    addAndMakeVisible (rightMeter);

    const std::pair<KorvoCircuitSimpleButton*, juce::Image> presetButtons[] = {
        { &saveButton,           imageFromResource (BinaryData::Save_60x60_png, BinaryData::Save_60x60_pngSize) },
        { &deleteButton,         imageFromResource (BinaryData::Delete_60x60_png, BinaryData::Delete_60x60_pngSize) },
        { &previousPresetButton, imageFromResource (BinaryData::LeftPreset_60x60_png, BinaryData::LeftPreset_60x60_pngSize) },
        { &nextPresetButton,     imageFromResource (BinaryData::RightPreset_60x60_png, BinaryData::RightPreset_60x60_pngSize) },
    };

    saveButton.onClick = [this] { presetBox.savePresetAs(); };
    deleteButton.onClick = [this] { presetBox.deletePreset(); };
    previousPresetButton.onClick = [this] { presetBox.selectPreviousPreset(); };
    nextPresetButton.onClick = [this] { presetBox.selectNextPreset(); };

    for (const auto& [button, image] : presetButtons)
    {
        button->buttonImage = image;
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*button);
    }

    const auto switchImage = imageFromResource (BinaryData::SwitchOnOff_png, BinaryData::SwitchOnOff_pngSize);
    const std::pair<Korvotogglebutton*, juce::Image> switches[] = {
        { &hmSwitch, switchImage },
        { &lmSwitch, switchImage },
        { &hfSwitch, switchImage },
        { &lfSwitch, switchImage },
        { &driveSwitch, switchImage },
        { &lphpSwitch, switchImage },
        { &ultraSwitch, imageFromResource (BinaryData::ultrX_png, BinaryData::ultrX_pngSize) },
        { &powerSwitch, imageFromResource (BinaryData::PowerOnOff_png, BinaryData::PowerOnOff_pngSize) },
    };

    auto& parameters = audioProcessor.getValueTreeState();

    for (const auto& [toggle, image] : switches)
    {
        toggle->buttonImage = image;

        // The switch starts where its parameter stands, so that the attachment's
        // first update finds nothing to change: opening the window must not
        // restart the model-change fade. Every later change of state does.
        const auto* value = parameters.getRawParameterValue (toggle->getName());
        toggle->setToggleState (value != nullptr && value->load() >= 0.5f, juce::dontSendNotification);

        addAndMakeVisible (*toggle);
        toggle->onClick = [this] { audioProcessor.transitionCountdown.store (12); };
    }

    // Slots follow the parameters' order: power, ultra, drive, LF, HF, LP/HP, LM, HM.
    const std::pair<Korvotogglebutton*, size_t> buttonAttachmentOrder[] = {
        { &driveSwitch, 2 }, { &lfSwitch, 3 }, { &hfSwitch, 4 }, { &lmSwitch, 6 },
        { &hmSwitch, 7 }, { &lphpSwitch, 5 }, { &powerSwitch, 0 }, { &ultraSwitch, 1 },
    };

    for (const auto& [toggle, slot] : buttonAttachmentOrder)
        buttonAttachments[slot] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            parameters, toggle->getName(), *toggle);

    for (const auto* id : sliderAttachmentOrder)
    {
        const auto index = (size_t) knobIndex (id);
        sliderAttachments[index] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            parameters, id, *sliders[index]);
    }

    applicationProperties.setStorageParameters (settingsOptionsProvider()());

    if (auto* limits = getConstrainer())
    {
        limits->setFixedAspectRatio (designAspectRatio);
        limits->setSizeLimits (minimumWidth, minimumHeight, designWidth, designHeight);
    }

    auto ratio = defaultSizeRatio;

    if (auto* settings = getSettings())
        ratio = sizeRatioFromSetting (settings->getDoubleValue (sizeRatioKey, defaultSizeRatio));

    setResizable (true, true);

    // Truncated, not rounded, and not put through the constrainer: a window
    // closed at the minimum width reopens at exactly that width.
    setSize ((int) (designWidth * ratio), (int) (designHeight * ratio));
}

GuipluginAudioProcessorEditor::~GuipluginAudioProcessorEditor()
{
    presetBox.setLookAndFeel (nullptr);

    for (auto& slider : sliders)
        if (slider != nullptr)
            slider->setLookAndFeel (nullptr);

    tooltipWindow.setLookAndFeel (nullptr);

    audioProcessor.editorClosed();

    // Saves a resize made within the file's save delay.
    applicationProperties.closeFiles();
}

juce::PropertiesFile::Options GuipluginAudioProcessorEditor::getDefaultSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "DUNA";
    options.filenameSuffix = "settings";
    options.folderName = "";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = true;
    return options;
}

std::function<juce::PropertiesFile::Options()>& GuipluginAudioProcessorEditor::settingsOptionsProvider()
{
    static std::function<juce::PropertiesFile::Options()> provider = getDefaultSettingsOptions;
    return provider;
}

double GuipluginAudioProcessorEditor::sizeRatioFromSetting (double stored)
{
    // The smallest ratio a window can record is its minimum width over the
    // design width, worked out the way resized() works it out.
    constexpr auto smallestRatio = (float) minimumWidth / (float) designWidth;

    if (std::isfinite (stored) && stored <= 1.0 && (float) stored >= smallestRatio)
        return stored;

    return defaultSizeRatio;
}

juce::PropertiesFile* GuipluginAudioProcessorEditor::getSettings()
{
    return applicationProperties.getCommonSettings (true);
}

void GuipluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff555555));
    g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(), 0, 0, designWidth, designHeight);
}

void GuipluginAudioProcessorEditor::resized()
{
    const auto ratio = (float) getWidth() / (float) designWidth;

    if (auto* settings = getSettings())
        settings->setValue (sizeRatioKey, (double) ratio);

    const auto transform = juce::AffineTransform::scale (ratio);

    const auto place = [&transform] (juce::Component& child, int x, int y, int w, int h)
    {
        child.setBounds (x, y, w, h);
        child.setTransform (transform);
    };

    for (size_t i = 0; i < sliders.size(); ++i)
        if (sliders[i] != nullptr)
            place (*sliders[i], knobLayout[i].x, knobLayout[i].y, knobLayout[i].w, knobLayout[i].h);

    place (hfSwitch,    977,  304, 100, 87);
    place (lfSwitch,    977, 1092, 100, 87);
    place (lmSwitch,   1502, 1092, 100, 87);
    place (hmSwitch,   1502,  304, 100, 87);
    place (driveSwitch, 424,  702, 100, 87);
    place (lphpSwitch,  424, 1501, 100, 87);
    place (powerSwitch,  80,  292, 119, 114);
    place (ultraSwitch, 123, 1780, 100, 87);

    place (presetBox,            610, 22, 370, 110);
    place (saveButton,          1100, 46,  66, 133);
    place (deleteButton,        1158, 46,  66, 133);
    place (previousPresetButton, 990, 50,  60, 120);
    place (nextPresetButton,    1024, 50,  60, 120);

    place (leftMeter,   83, 522, 32, 147);
    place (rightMeter, 127, 522, 32, 147);
}
