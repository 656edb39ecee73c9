// What the Standalone can show without a sound card: the kinds of audio device
// it offers, and its message when none could be opened.

#include "plugin/AudioDeviceNotice.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray deviceTypeNames (juce::AudioDeviceManager& manager)
{
    juce::StringArray names;
    for (auto* type : manager.getAvailableDeviceTypes())
        names.add (type->getTypeName());
    return names;
}
} // namespace

TEST (StandaloneAudio, OffersJackBesideAlsa)
{
    juce::AudioDeviceManager manager;
    const auto names = deviceTypeNames (manager);

    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ");
}

TEST (StandaloneAudio, SaysSoWhenNoAudioDeviceIsOpen)
{
    juce::AudioDeviceManager manager;
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr);

    const auto message = duna::missingAudioDeviceMessage (manager);
    EXPECT_TRUE (message.contains ("could not open an audio device")) << message;
    EXPECT_TRUE (message.contains ("Looked for: ALSA, JACK")) << message;
    EXPECT_TRUE (message.contains ("Options > Audio/MIDI Settings")) << message;
}
