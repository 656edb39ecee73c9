#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace duna
{

// The channels a stage processes in place: what every stage's process takes.
// It only points at samples that someone else owns, so it costs nothing to
// make one per block or per piece of a block.
struct ChannelView
{
    float* const* channels = nullptr;
    int numChannels = 0;
    int numSamples = 0;

    float* operator[] (int channel) const noexcept { return channels[channel]; }

    // The channel, or null when the view has fewer (a mono block's second channel).
    float* channelOrNull (int channel) const noexcept { return channel < numChannels ? channels[channel] : nullptr; }

    // The first channels of a buffer, over all its samples.
    static ChannelView of (juce::AudioBuffer<float>& buffer, int numChannels) noexcept
    {
        return { buffer.getArrayOfWritePointers(), std::min (numChannels, buffer.getNumChannels()), buffer.getNumSamples() };
    }

    static ChannelView of (juce::AudioBuffer<float>& buffer) noexcept { return of (buffer, buffer.getNumChannels()); }
};

} // namespace duna
