#pragma once

#include "dsp/ChannelView.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace duna
{

// A delay of whole samples for blocks processed in place. Ultra Mode delays the
// signal by the oversamplers' latency; every path that skips the oversamplers
// goes through one of these instead so the host's delay compensation stays
// right. Its memory is taken in prepare; process never allocates.
class BlockDelay
{
public:
    // Takes effect at the next prepare.
    void setDelaySamples (int newDelaySamples) noexcept { delay = std::max (0, newDelaySamples); }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        // A ring of a power of two, longer than the delay: the slot a sample is
        // read from is never the one being written.
        size_t size = 1;
        while (size <= (size_t) delay)
            size *= 2;

        mask = size - 1;
        lines.assign ((size_t) std::max (1u, spec.numChannels), Line { std::vector<float> (size, 0.0f), 0 });
    }

    void reset() noexcept
    {
        for (auto& line : lines)
            std::fill (line.ring.begin(), line.ring.end(), 0.0f);
    }

    int getDelay() const noexcept { return delay; }

    // Delays the channels in place.
    void process (const ChannelView& block) noexcept { push (block, true); }

    // Leaves the channels alone; only the delay's memory follows them, so that
    // switching to the delayed path later starts seamlessly.
    void follow (const ChannelView& block) noexcept { push (block, false); }

private:
    void push (const ChannelView& block, bool writeOutput) noexcept
    {
        const auto numSamples = block.numSamples;

        if (delay == 0 || numSamples <= 0)
            return;

        const auto numChannels = std::min (block.numChannels, (int) lines.size());

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto& line = lines[(size_t) channel];
            auto* ring = line.ring.data();
            const auto writePosition = line.writePosition;
            auto* samples = block[channel];

            if (writeOutput)
            {
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto slot = writePosition + (size_t) i;
                    const auto input = samples[i];
                    samples[i] = ring[(slot - (size_t) delay) & mask];
                    ring[slot & mask] = input;
                }
            }
            else
            {
                // Only the last samples can ever be read back: a block costs
                // the same however long it is.
                for (int i = std::max (0, numSamples - delay); i < numSamples; ++i)
                    ring[(writePosition + (size_t) i) & mask] = samples[i];
            }

            line.writePosition = (writePosition + (size_t) numSamples) & mask;
        }
    }

    // A channel that a block lacks keeps its memory as it was.
    struct Line
    {
        std::vector<float> ring;
        size_t writePosition;
    };

    std::vector<Line> lines;
    size_t mask = 0;
    int delay = 0;
};

} // namespace duna
