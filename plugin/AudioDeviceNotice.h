#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace duna
{
// What the Standalone tells a user when it could open no audio device: that it
// stays silent, which kinds of device it looked for, and where to choose one.
// Empty while a device is open.
juce::String missingAudioDeviceMessage (juce::AudioDeviceManager& deviceManager);

// JUCE's look for the dialog that says so, but with the warning icon drawn whole
// inside the dialog, left of the text; JUCE's own look draws it large and half
// outside the dialog's top-left corner, where it is cut off.
class NoticeLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
};

// The "No audio device" dialog with the message and an OK button, drawn with
// `look`, which must outlive it; centred on `associatedComponent` when given.
std::unique_ptr<juce::AlertWindow> createMissingAudioDeviceDialog (const juce::String& message,
                                                                   juce::LookAndFeel& look,
                                                                   juce::Component* associatedComponent);
} // namespace duna
