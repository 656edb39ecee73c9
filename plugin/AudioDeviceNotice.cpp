#include "plugin/AudioDeviceNotice.h"

namespace duna
{
juce::String missingAudioDeviceMessage (juce::AudioDeviceManager& deviceManager)
{
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        return {};

    juce::StringArray kinds;
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        kinds.add (type->getTypeName());

    return "DUNA could not open an audio device, so it cannot play or record anything.\n\n"
           "Looked for: " + (kinds.isEmpty() ? juce::String ("no kind of audio device is available") : kinds.joinIntoString (", "))
           + ".\n\nConnect a sound card, or start JACK (PipeWire's JACK will do), then choose a device "
             "under Options > Audio/MIDI Settings.";
}
} // namespace duna
