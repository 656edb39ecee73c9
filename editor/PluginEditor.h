#pragma once

#include "editor/ImageButtons.h"
#include "editor/KnobLooks.h"
#include "editor/MeterComponent.h"
#include "editor/PresetLookAndFeel.h"
#include "presets/PresetBox.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace duna
{
class GuipluginAudioProcessor;

// The plug-in's window. Every child sits at a fixed rectangle of a 1698 x 2050
// design space (the background's size) and the whole set is scaled by one
// ratio, the window's width over 1698; the ratio is kept in a small settings
// file so that the next window opens at the size the last one had.
class GuipluginAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit GuipluginAudioProcessorEditor (GuipluginAudioProcessor&);
    ~GuipluginAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int designWidth = 1698;
    static constexpr int designHeight = 2050;
    static constexpr double designAspectRatio = (double) designWidth / (double) designHeight;
    static constexpr int minimumWidth = 424;
    static constexpr int minimumHeight = 512;
    static constexpr double defaultSizeRatio = 0.35;

    static constexpr int numKnobs = 17;
    static constexpr int numSwitches = 8;

    // Where the settings file lives. Tests and tools replace the provider so
    // that they never read or write the user's real file.
    static juce::PropertiesFile::Options getDefaultSettingsOptions();
    static std::function<juce::PropertiesFile::Options()>& settingsOptionsProvider();

    // The ratio a new window opens at for a stored "sizeRatio" value: anything
    // that could not have come from a window within the size limits falls back
    // to the default.
    static double sizeRatioFromSetting (double storedValue);

private:
    juce::PropertiesFile* getSettings();

    juce::Image backgroundImage;
    GuipluginAudioProcessor& audioProcessor;

    PresetBox presetBox;

    CustomLookAndFeelBI lookAndFeelBI;
    CustomLookAndFeelKn lookAndFeelKn;
    CustomLookAndFeelA lookAndFeelA;
    CustomLookAndFeelB lookAndFeelB;
    CustomLookAndFeelC lookAndFeelC;
    CustomLookAndFeelD lookAndFeelD;
    CustomLookAndFeelE lookAndFeelE;
    CustomLookAndFeelF lookAndFeelF;

    juce::TooltipWindow tooltipWindow;
    CustomLookAndFeelTT tooltipLookAndFeel;
    PresetLookAndFeel presetLookAndFeel;

    Korvotogglebutton hfSwitch, lfSwitch, lmSwitch, hmSwitch, driveSwitch, lphpSwitch;
    KorvoCircuitSimpleButton saveButton, deleteButton, previousPresetButton, nextPresetButton;
    Korvotogglebutton powerSwitch, ultraSwitch;

    std::array<std::unique_ptr<juce::Slider>, numKnobs> sliders;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;

    MeterComponent leftMeter;
    MeterComponent rightMeter;

    juce::ApplicationProperties applicationProperties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuipluginAudioProcessorEditor)
};

} // namespace duna
