/*
 * Feeds the delay and a plain per-channel history the same samples and demands exact equality
 * after each block. Both begin as zeros, so the first delayed samples are silence, and the reset
 * halfway returns both to that state. A block goes either through process, which must replace the
 * view's samples with delayed ones, or through follow, which must leave them alone yet still
 * record them for a later process call.
 */
#include "plugin/BlockDelay.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <vector>

using namespace duna;

// Against a plain history of every sample: random block lengths (none, shorter
// and longer than the delay), the delayed path switched on and off between
// blocks, blocks that lack the second channel, and a reset.
TEST (BlockDelay, DelaysEveryChannelByWholeSamplesAcrossAnyBlocks)
{
    for (const int delay : { 1, 3, 6, 13 })
    {
        SCOPED_TRACE ("delay " + std::to_string (delay));

        duna::BlockDelay blockDelay;
        blockDelay.setDelaySamples (delay);
        blockDelay.prepare ({ 48000.0, 64, 2 });
        ASSERT_EQ (blockDelay.getDelay(), delay);

        // Per channel, every sample it was given since the last reset, after
        // `delay` zeros.
        std::vector<float> history[2] = { std::vector<float> ((size_t) delay, 0.0f),
                                          std::vector<float> ((size_t) delay, 0.0f) };
        juce::Random random (delay);
        // Counting up gives each sample a value of its own, so a read from the wrong position or
        // channel cannot match by chance.
        float nextValue = 1.0f;

        for (int block = 0; block < 600; ++block)
        {
            if (block == 300)
            {
                blockDelay.reset();
                for (auto& channelHistory : history)
                    channelHistory.assign ((size_t) delay, 0.0f);
            }

            const auto numSamples = random.nextInt (3) == 0 ? random.nextInt (3) : random.nextInt (40);
            const auto numChannels = random.nextInt (5) == 0 ? 1 : 2;
            const auto writeOutput = random.nextBool();

            std::vector<float> samples[2];
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < numSamples; ++i)
                    samples[channel].push_back (nextValue++);

            // Copied first because process overwrites the samples in place.
            const std::vector<float> inputs[2] = { samples[0], samples[1] };
            float* channels[] = { samples[0].data(), samples[1].data() };
            const duna::ChannelView view { channels, numChannels, numSamples };

            if (writeOutput)
                blockDelay.process (view);
            else
                blockDelay.follow (view);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto& channelHistory = history[channel];
                // Equals the number of samples given before this block. With delay 3 and 10
                // earlier samples the size is 13 and start is 10, which holds sample 7, three
                // before the new sample 10.
                const auto start = channelHistory.size() - (size_t) delay;

                for (int i = 0; i < numSamples; ++i)
                {
                    const auto input = inputs[channel][(size_t) i];
                    channelHistory.push_back (input);
                    const auto expected = writeOutput ? channelHistory[start + (size_t) i] : input;
                    ASSERT_EQ (samples[channel][(size_t) i], expected) << "block " << block << ", channel " << channel << ", sample " << i;
                }
            }

            // The second pointer is still in the array, but the view says one channel, so its
            // samples must stay untouched.
            if (numChannels == 1)
            {
                ASSERT_EQ (samples[1], inputs[1]);
            }
        }
    }
}
