#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

namespace duna::testsupport
{
// Bit-for-bit equality of two buffers: same shape and the same bytes in every
// channel, so -0.0 against 0.0 or two different NaNs count as a difference.
inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                         sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}
} // namespace duna::testsupport
