#include "dsp/SmoothedGain.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace duna;

// The passes must give exactly what juce::dsp::Gain gives when each stage runs
// over the block in turn: the chain's output, sample for sample and bit for bit,
// rests on it.
namespace
{
// A slow rate and the chain's 0.5 s ramp: 50-sample ramps, so that ramps end
// inside blocks, in the middle of a table of gains and across many blocks.
constexpr double rate = 100.0;
constexpr double rampSeconds = 0.5;

struct GainCase
{
    std::string name;
    std::vector<int> channelCounts; // cycled
    std::vector<int> blockSizes;    // cycled
    int newTargetsEvery;            // blocks; new targets mostly arrive mid-ramp
    bool makeupToggles;             // the make-up stage skipped (and frozen) on some blocks
    int prepareAgainAt;             // block index, -1 for never
};

// Six stages as the chain has them: input and drive on the processed share,
// then wet, make-up, dry and output in the mix.
enum Stage { input, drive, wet, makeup, dry, output, numStages };

struct Reference
{
    juce::dsp::Gain<float> gains[numStages];

    void prepare()
    {
        for (auto& gain : gains)
        {
            gain.prepare ({ rate, 4096, 2 });
            gain.setRampDurationSeconds (rampSeconds);
        }
    }

    void process (juce::dsp::AudioBlock<float> processed, juce::dsp::AudioBlock<float> dryShare, bool withMakeup)
    {
        const auto run = [] (juce::dsp::Gain<float>& gain, juce::dsp::AudioBlock<float>& block)
        { gain.process (juce::dsp::ProcessContextReplacing<float> (block)); };

        run (gains[input], processed);
        run (gains[drive], processed);
        run (gains[wet], processed);
        if (withMakeup)
            run (gains[makeup], processed);
        run (gains[dry], dryShare);
        processed.add (dryShare);
        run (gains[output], processed);
    }
};

struct Fused
{
    SmoothedGain gains[numStages];

    void prepare()
    {
        for (auto& gain : gains)
        {
            gain.setRampDurationSeconds (rampSeconds);
            gain.prepare ({ rate, 4096, 2 });
        }
    }

    // Returns what the first pass says of the input: some sample infinite or NaN.
    bool process (float* const* processed, float* const* inputCopy, const float* const* dryShare, int numChannels,
                  int numSamples, bool withMakeup)
    {
        const duna::ChannelView block { processed, numChannels, numSamples };
        const auto nonFinite = gainpass::apply (block, inputCopy, gains[input], gains[drive]);
        gainpass::mix (block, dryShare, gains[wet], withMakeup ? &gains[makeup] : nullptr, gains[dry], gains[output]);
        return nonFinite;
    }
};

void runCase (const GainCase& c)
{
    SCOPED_TRACE (c.name);

    Reference reference;
    Fused fused;
    reference.prepare();
    fused.prepare();

    juce::Random random (7);
    const auto nextTarget = [&random]
    {
        // Zero, unity, a repeat of a common value and arbitrary gains up to +12 dB.
        switch (random.nextInt (5))
        {
            case 0: return 0.0f;
            case 1: return 1.0f;
            case 2: return 0.5f;
            default: return 4.0f * random.nextFloat();
        }
    };

    constexpr int numBlocks = 400;

    for (int blockIndex = 0; blockIndex < numBlocks; ++blockIndex)
    {
        const auto numSamples = c.blockSizes[(size_t) blockIndex % c.blockSizes.size()];
        const auto numChannels = c.channelCounts[(size_t) blockIndex % c.channelCounts.size()];

        if (blockIndex == c.prepareAgainAt)
        {
            reference.prepare();
            fused.prepare();
        }

        // Targets every block, as the chain sets them; new values only now and then.
        if (blockIndex % c.newTargetsEvery == 0)
        {
            for (int stage = 0; stage < numStages; ++stage)
            {
                if (random.nextInt (3) == 0)
                    continue;

                const auto target = nextTarget();
                reference.gains[stage].setGainLinear (target);
                fused.gains[stage].setGainLinear (target);
            }
        }

        const bool withMakeup = ! c.makeupToggles || (blockIndex / 3) % 2 == 0;

        juce::AudioBuffer<float> expected (numChannels, numSamples), expectedDry (numChannels, numSamples);
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
            {
                expected.setSample (channel, i, 2.0f * random.nextFloat() - 1.0f);
                expectedDry.setSample (channel, i, 2.0f * random.nextFloat() - 1.0f);
            }

        // Now and then an infinite or NaN input sample, anywhere in the block.
        const bool nonFiniteInput = numChannels > 0 && numSamples > 0 && blockIndex % 5 == 2;
        if (nonFiniteInput)
            expected.setSample (random.nextInt (numChannels), random.nextInt (numSamples),
                                blockIndex % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                    : -std::numeric_limits<float>::infinity());

        juce::AudioBuffer<float> actual (expected), actualDry (expectedDry), input (expected);
        juce::AudioBuffer<float> inputCopy (numChannels, numSamples);
        inputCopy.clear();

        reference.process (juce::dsp::AudioBlock<float> (expected), juce::dsp::AudioBlock<float> (expectedDry), withMakeup);
        const auto reportedNonFinite = fused.process (actual.getArrayOfWritePointers(), inputCopy.getArrayOfWritePointers(),
                                                      actualDry.getArrayOfReadPointers(), numChannels, numSamples, withMakeup);
        ASSERT_EQ (reportedNonFinite, nonFiniteInput) << "block " << blockIndex;

        for (int channel = 0; channel < numChannels; ++channel)
            ASSERT_EQ (0, std::memcmp (input.getReadPointer (channel), inputCopy.getReadPointer (channel),
                                       sizeof (float) * (size_t) numSamples));

        for (int channel = 0; channel < numChannels; ++channel)
            ASSERT_EQ (0, std::memcmp (expected.getReadPointer (channel), actual.getReadPointer (channel),
                                       sizeof (float) * (size_t) numSamples))
                << "block " << blockIndex << " (" << numSamples << " samples), channel " << channel;

        for (int stage = 0; stage < numStages; ++stage)
            ASSERT_EQ (reference.gains[stage].isSmoothing(), fused.gains[stage].isSmoothing()) << "stage " << stage;
    }
}
} // namespace

TEST (SmoothedGain, PassesMatchJuceGainStageByStageBitForBit)
{
    const GainCase cases[] = {
        { "stereo, blocks of 1 to 5", { 2 }, { 1, 2, 3, 4, 5 }, 7, false, -1 },
        { "mono, blocks of 1 to 5", { 1 }, { 5, 4, 3, 2, 1 }, 5, false, -1 },
        { "stereo, every block new targets", { 2 }, { 3, 1, 4 }, 1, false, -1 },
        { "stereo, make-up skipped on some blocks", { 2 }, { 4, 2, 5 }, 4, true, -1 },
        { "stereo, long and mixed blocks", { 2 }, { 4096, 1, 200, 64, 65, 129 }, 2, true, -1 },
        { "stereo, prepared again mid-ramp", { 2 }, { 2, 3, 5 }, 9, false, 31 },
        { "mono, prepared again mid-ramp", { 1 }, { 1, 64, 3 }, 3, true, 13 },
        // Blocks without channels still advance every ramp.
        { "blocks without channels between others", { 0, 2, 0, 1 }, { 3, 4, 5 }, 6, true, -1 },
    };

    for (const auto& c : cases)
        runCase (c);
}
