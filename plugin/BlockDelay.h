#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>

namespace duna
{

// A delay of whole samples for blocks processed in place. Ultra Mode delays the
// signal by the oversamplers' latency; every path that skips the oversamplers
// goes through one of these instead so the host's delay compensation stays
// right. Its memory is taken in prepare; process never allocates.
class BlockDelay
{
public:
    void prepare (int numChannels, int delaySamples, int maximumBlockSize)
    {
        delay = std::max (0, delaySamples);
        chunkSize = std::max (1, maximumBlockSize);
        line.setSize (std::max (1, numChannels), delay + chunkSize);
        line.clear();
    }

    void reset() noexcept { line.clear(); }

    int getDelay() const noexcept { return delay; }

    // Pushes numSamples of each channel through the delay. With writeOutput
    // false the channels are left alone and only the delay's memory follows
    // them, so that switching to the delayed path later starts seamlessly.
    void process (float* const* channels, int numChannels, int numSamples, bool writeOutput) noexcept
    {
        if (delay == 0 || numSamples <= 0)
            return;

        numChannels = std::min (numChannels, line.getNumChannels());

        for (int start = 0; start < numSamples; start += chunkSize)
        {
            const auto n = std::min (chunkSize, numSamples - start);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto* memory = line.getWritePointer (channel);
                auto* samples = channels[channel] + start;

                std::memcpy (memory + delay, samples, sizeof (float) * (size_t) n);

                if (writeOutput)
                    std::memcpy (samples, memory, sizeof (float) * (size_t) n);

                std::memmove (memory, memory + n, sizeof (float) * (size_t) delay);
            }
        }
    }

private:
    juce::AudioBuffer<float> line;
    int delay = 0;
    int chunkSize = 1;
};

} // namespace duna
