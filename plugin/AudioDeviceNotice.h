#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace duna
{
// What the Standalone tells a user when it could open no audio device: that it
// stays silent, which kinds of device it looked for, and where to choose one.
// Empty while a device is open.
juce::String missingAudioDeviceMessage (juce::AudioDeviceManager& deviceManager);
} // namespace duna
