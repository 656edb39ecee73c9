/*
 * Builds the plug-in window and ties its controls to the processor's parameters. The constructor
 * creates the controls, attaches them by name to the parameter table, opens the settings and sets
 * the window size last, which triggers resized(). Controls keep their bounds in design coordinates
 * and are scaled by one transform, so layout depends on the window's width alone. That width ratio
 * is stored on each resize and read back when the next window opens.
 */
#include "editor/PluginEditor.h"

#include "editor/PanelLayout.h"
#include "plugin/PluginProcessor.h"

#include <BinaryData.h>

#include <cmath>

namespace duna
{
namespace
{
// The enumerators index the looks array in the constructor, so both must keep the same order.
enum class Look { BI, Kn, A, B, C, D, E, F };

struct KnobLook
{
    // Also becomes the slider's name, by which its parameter and its place on the panel are found;
    // a misspelt one leaves the knob without either.
    const char* parameterId;
    Look look;
    // Whether the value shows in a bubble during a drag.
    bool popup;
    const char* suffix;
};

// In the order the knobs are created, which is also their stacking order.
constexpr KnobLook knobLooks[GuipluginAudioProcessorEditor::numKnobs] = {
    { "driveKnob",     Look::A,  false, "" },
    { "driveTypeKnob", Look::E,  false, "" },
    { "LFKnob",        Look::B,  true,  " dB" },
    { "HFKnob",        Look::B,  true,  " dB" },
    { "LMKnob",        Look::C,  true,  " dB" },
    { "HMKnob",        Look::C,  true,  " dB" },
    { "LMQKnob",       Look::C,  true,  "" },
    { "HMQKnob",       Look::C,  true,  "" },
    { "LFFreqKnob",    Look::D,  true,  "" },
    { "HFFreqKnob",    Look::D,  false, "" },
    { "LMFreqKnob",    Look::F,  false, "" },
    { "HMFreqKnob",    Look::F,  false, "" },
    { "intrimKnob",    Look::BI, true,  " dB" },
    { "outtrimKnob",   Look::BI, true,  " dB" },
    { "drymixKnob",    Look::Kn, true,  " %" },
    { "lpKnob",        Look::C,  true,  " Hz" },
    { "hpKnob",        Look::C,  true,  " Hz" },
};

juce::Image imageFromResource (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// Written by resized() and read by the constructor; another key would make windows forget the
// stored size.
constexpr auto sizeRatioKey = "sizeRatio";
} // namespace

// The meters receive the addresses of the processor's levels and read them from then on, so the
// processor must outlive the editor.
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

    // Same order as the Look enumerators. The sliders borrow these pointers, which is why the
    // destructor takes them back.
    const std::array<juce::LookAndFeel*, 8> looks { &lookAndFeelBI, &lookAndFeelKn, &lookAndFeelA, &lookAndFeelB,
                                                    &lookAndFeelC, &lookAndFeelD, &lookAndFeelE, &lookAndFeelF };

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto& layout = knobLooks[i];
        auto& slider = sliders[i];

        slider = std::make_unique<juce::Slider> (layout.parameterId);
        addAndMakeVisible (*slider);
        slider->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->setLookAndFeel (looks[(size_t) layout.look]);

        // Shown on drag but not on hover; passing the editor as parent makes the bubble its child
        // instead of a separate desktop window.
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

    // The buttons hold no preset logic: each one forwards to the preset box, which is a member of
    // the same editor.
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
    // Used twice: to set up the switches here, and to find them by name when the attachments are
    // made.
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
        // A missing parameter reads as off. No notification is sent, as JUCE would treat one as a
        // click.
        toggle->setToggleState (value != nullptr && value->load() >= 0.5f, juce::dontSendNotification);

        addAndMakeVisible (*toggle);
        // JUCE also calls onClick when an attachment changes the toggle, so the fade starts for
        // host automation and preset changes as well as for the mouse.
        toggle->onClick = [this] { audioProcessor.startTransition(); };
    }

    // Every parameter in the table gets its control: a switch the toggle of
    // that name, a knob the slider of that name.
    for (const auto& facts : parameterTable)
    {
        // Built from pointer and length, so the text need not end in a null character.
        const juce::String id (facts.id.data(), facts.id.size());

        if (facts.isSwitch)
        {
            for (const auto& [toggle, image] : switches)
                if (toggle->getName() == id)
                    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
                        parameters, id, *toggle));
        }
        else
        {
            // A table entry without a slider of its name simply gets no attachment; the assertion
            // after the loop is what reveals it, in debug builds.
            for (auto& slider : sliders)
                if (slider->getName() == id)
                    sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                        parameters, id, *slider));
        }
    }

    jassert (buttonAttachments.size() == numSwitches && sliderAttachments.size() == numKnobs);

    // Has to come before the first getSettings(), since the settings file is opened with these
    // options. The first pair of brackets fetches the provider, the second calls it.
    applicationProperties.setStorageParameters (settingsOptionsProvider()());

    if (auto* limits = getConstrainer())
    {
        // The design size is the upper limit, so the window is only ever scaled down from it by
        // dragging.
        limits->setFixedAspectRatio (designAspectRatio);
        limits->setSizeLimits (minimumWidth, minimumHeight, designWidth, designHeight);
    }

    // Stays at the default when no settings file can be had.
    auto ratio = defaultSizeRatio;

    if (auto* settings = getSettings())
        ratio = sizeRatioFromSetting (settings->getDoubleValue (sizeRatioKey, defaultSizeRatio));

    setResizable (true, true);

    // Truncated, not rounded, and not put through the constrainer: a window
    // closed at the minimum width reopens at exactly that width.
    setSize ((int) (designWidth * ratio), (int) (designHeight * ratio));
}

// The looks are detached while sliders and looks both still exist: JUCE asserts when a look is
// destroyed with components still using it.
GuipluginAudioProcessorEditor::~GuipluginAudioProcessorEditor()
{
    presetBox.setLookAndFeel (nullptr);

    for (auto& slider : sliders)
        if (slider != nullptr)
            slider->setLookAndFeel (nullptr);

    tooltipWindow.setLookAndFeel (nullptr);

    // Saves a resize made within the file's save delay.
    applicationProperties.closeFiles();
}

juce::PropertiesFile::Options GuipluginAudioProcessorEditor::getDefaultSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "DUNA";
    options.filenameSuffix = "settings";
    // Empty, so the file lies directly in the settings folder without a subfolder of its own.
    options.folderName = "";
    // Used on macOS only, as the folder below Library.
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = true;
    return options;
}

// Returns a reference, so a caller can put another provider in place; it takes effect for editors
// constructed afterwards, as each asks once, in its constructor.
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

    // An unusable value is replaced by the default, not clamped. The lower comparison is made in
    // float because resized() computes the ratio in float: in double, the limit itself could fall
    // on the wrong side. NaN and infinity fail the first test.
    if (std::isfinite (stored) && stored <= 1.0 && (float) stored >= smallestRatio)
        return stored;

    return defaultSizeRatio;
}

juce::PropertiesFile* GuipluginAudioProcessorEditor::getSettings()
{
    // With true, JUCE falls back to the user's own settings when the shared file is read-only. The
    // callers still check the result for null.
    return applicationProperties.getCommonSettings (true);
}

void GuipluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    // For an image only the alpha of this colour counts: being opaque, it draws the background at
    // full strength.
    g.setColour (juce::Colour (0xff555555));
    g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(), 0, 0, designWidth, designHeight);
}

void GuipluginAudioProcessorEditor::resized()
{
    // Width alone is enough because the constrainer keeps the aspect ratio fixed.
    const auto ratio = (float) getWidth() / (float) designWidth;

    // Also runs for the constructor's setSize(), so just opening the window records its ratio.
    if (auto* settings = getSettings())
        settings->setValue (sizeRatioKey, (double) ratio);

    const auto transform = juce::AffineTransform::scale (ratio);

    // Bounds stay in design units and the transform scales them about the editor's origin: in a
    // window 849 wide the ratio is 0.5, and a control at x = 400 appears at 200. Children thus lay
    // themselves out at design size whatever the window's.
    const auto place = [&transform] (juce::Component& child, juce::Rectangle<int> bounds)
    {
        child.setBounds (bounds);
        child.setTransform (transform);
    };

    for (auto* child : getChildren())
    {
        const auto bounds = designBoundsOf (child->getName().toRawUTF8());

        // Children whose names are not in the table, such as the corner resizer, keep the bounds
        // they have.
        if (! bounds.isEmpty())
            place (*child, bounds);
    }

    // Placed by fixed keys, independent of component names. There is no check for an empty
    // rectangle here, so a key absent from the table would make the component vanish.
    place (presetBox, designBoundsOf ("presetBox"));
    place (leftMeter, designBoundsOf ("leftMeter"));
    place (rightMeter, designBoundsOf ("rightMeter"));
}

} // namespace duna
