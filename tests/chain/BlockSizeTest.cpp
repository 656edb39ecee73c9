// The host's block size changes nothing in the output beyond the start-up
// fade, which steps once per block.

#include "support/ChainTestSupport.h"

#include <algorithm>
#include <vector>

using namespace duna;

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 10;

juce::AudioBuffer<float> testInput()
{
    // A -18 dBFS tone with a quieter second tone and a little noise.
    juce::AudioBuffer<float> input (2, seconds * (int) rate);
    juce::Random random (3);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto t = i / rate;
            input.setSample (channel, i, (float) (0.125 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t)
                                                  + 0.03 * std::sin (juce::MathConstants<double>::twoPi * (97.0 + 40.0 * channel) * t)
                                                  + 0.002 * (random.nextDouble() - 0.5)));
        }

    return input;
}

juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes, bool driveOn)
{
    chaintest::Host host (rate, 2);
    host.setParameter ("DriveButton", driveOn ? 1.0f : 0.0f);

    juce::AudioBuffer<float> output;
    output.makeCopyOf (input);

    size_t next = 0;
    for (int start = 0; start < output.getNumSamples();)
    {
        const auto size = std::min (blockSizes[next++ % blockSizes.size()], output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, size);
        host.process (block);
        start += size;
    }

    return output;
}

double largestDifferenceDbfs (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
{
    float largest = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = from; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

    return juce::Decibels::gainToDecibels ((double) largest, -400.0);
}
} // namespace

TEST (BlockSize, OutputDoesNotDependOnTheHostsBlockSize)
{
    const auto input = testInput();

    // Sizes up to the host's first preparation, so that no block brings a new one.
    std::vector<int> mixed;
    juce::Random random (11);
    for (int i = 0; i < 997; ++i)
        mixed.push_back (1 + random.nextInt (duna::host::StandInHost::minimumBlockSize));

    // Compared after the first second, and after the twelve-block start-up fade
    // of the longest blocks.
    const int from = std::max ((int) rate, 12 * 4096);

    for (const auto driveOn : { false, true })
    {
        const auto reference = render (input, { 64 }, driveOn);
        const auto limit = driveOn ? -100.0 : -120.0;

        const std::pair<const char*, std::vector<int>> cases[] = {
            { "512", { 512 } }, { "4096", { 4096 } }, { "a random mix", mixed },
        };

        for (const auto& [name, sizes] : cases)
        {
            SCOPED_TRACE (std::string ("blocks of ") + name + ", drive " + (driveOn ? "on" : "off"));
            EXPECT_LT (largestDifferenceDbfs (render (input, sizes, driveOn), reference, from), limit);
        }
    }
}
