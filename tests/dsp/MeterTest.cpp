/*
 * Checks the metering classes from the inside out: first the peak follower and the RMS window
 * alone, then the LevelMeter, whose results are read back through the four atomics it was given.
 * The follower takes single samples, the window one RMS value per block. The last test runs plain
 * followers and windows beside the meter on the same audio and expects equal readings. Several
 * tests read internal fields such as releaseExp and ring, so they depend on how those are derived.
 */
#include "dsp/EnvelopeFollower.h"
#include "dsp/LevelMeter.h"
#include "dsp/RmsMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace duna;

namespace
{
// Equal bit for bit, a NaN included.
bool sameBits (float a, float b)
{
    // Compares the bytes because == is false for two NaNs; this also tells 0.0 from -0.0.
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

EnvelopeFollower preparedFollower (double sampleRate)
{
    EnvelopeFollower follower;
    follower.prepare ({ sampleRate, 512, 1 });
    return follower;
}
} // namespace

TEST (EnvelopeFollower, AttacksAtOnceAndReleasesOverATenthOfASecond)
{
    auto follower = preparedFollower (48000.0);
    // The second prepare must replace the 48 kHz settings: 1 - exp(-1 / 4410), about 0.00022673,
    // belongs to 44.1 kHz.
    follower.prepare ({ 44100.0, 512, 1 });

    EXPECT_NEAR (follower.releaseCoefficient, 0.00022673f, 1e-8f);
    EXPECT_EQ (follower.processSample (0.5f), 0.5f);
    EXPECT_EQ (follower.processSample (-0.7f), 0.7f);

    float previous = follower.envelope;
    // 4410 samples are a tenth of a second at 44.1 kHz. Each zero scales the envelope by
    // releaseExp, so 0.7 falls to 0.7 / e, about 0.2575; the relative tolerance of 1e-3 leaves
    // room for rounding that builds up.
    for (int i = 0; i < 4410; ++i)
    {
        const float next = follower.processSample (0.0f);
        ASSERT_NEAR (next / previous, follower.releaseExp, 1e-6f);
        previous = next;
    }
    EXPECT_NEAR (follower.envelope, 0.7 * std::exp (-1.0), 0.7 * std::exp (-1.0) * 1e-3);
}

TEST (EnvelopeFollower, InputEqualToTheEnvelopeTakesTheReleaseAndHolds)
{
    auto follower = preparedFollower (44100.0);
    EXPECT_EQ (follower.processSample (0.25f), 0.25f);
    // Only the magnitude counts, so -0.25 ties with the envelope and must leave it at exactly
    // 0.25. The zero after it shows that the release still works from there.
    EXPECT_EQ (follower.processSample (-0.25f), 0.25f);
    EXPECT_LT (follower.processSample (0.0f), 0.25f);
}

TEST (EnvelopeFollower, PrepareRestartsAtZeroWithTheNewRate)
{
    auto follower = preparedFollower (44100.0);
    follower.processSample (0.9f);
    follower.prepare ({ 96000.0, 512, 1 });

    EXPECT_EQ (follower.envelope, 0.0f);
    EXPECT_EQ (follower.sampleRate, 96000.0f);
    EXPECT_FLOAT_EQ (follower.releaseExp, std::exp (-1.0f / 9600.0f));
    EXPECT_EQ (follower.releaseCoefficient, 1.0f - follower.releaseExp);
}

TEST (EnvelopeFollower, RecoversFromNonFiniteSamples)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        auto follower = preparedFollower (44100.0);
        follower.processSample (0.5f);
        follower.processSample (bad);
        follower.processSample (bad);

        // Exactly 0.25 is expected: had the earlier 0.5 survived the bad samples, the result would
        // still be close to 0.5.
        EXPECT_EQ (follower.processSample (0.25f), 0.25f) << bad;
        for (int i = 0; i < 100; ++i)
            follower.processSample (0.0f);
        EXPECT_TRUE (std::isfinite (follower.envelope)) << bad;
        EXPECT_LT (follower.envelope, 0.25f) << bad;
    }
}

TEST (RmsMeter, RingHoldsThreeHundredMillisecondsOfWholeBlocks)
{
    struct Case { float sampleRate, blockSize; size_t entries; };
    // Entries are 0.3 s of samples divided by the block size, rounded down: 13230 / 1024 gives 12
    // and 14400 / 512 gives 28. Block sizes of zero or less must give an empty ring.
    const Case cases[] = {
        { 44100.0f, 1024.0f, 12 }, { 44100.0f, 512.0f, 25 }, { 48000.0f, 512.0f, 28 }, { 96000.0f, 1024.0f, 28 },
        { 44100.0f, 16384.0f, 0 },    // a window shorter than one block
        { 44100.0f, 0.0f, 0 }, { 44100.0f, -512.0f, 0 },
    };

    for (const auto& c : cases)
    {
        RmsMeter meter;
        meter.prepare (c.sampleRate, c.blockSize, 300);
        EXPECT_EQ (meter.ring.size(), c.entries) << c.sampleRate << " Hz, blocks of " << c.blockSize;

        meter.addBlockRms (0.5f);
        // Entries not yet written count as silence, so one block of 0.5 in a ring of 12 reads
        // sqrt(0.25 / 12), about 0.144. With an empty ring the added block must have no effect.
        EXPECT_EQ (meter.getRms(), c.entries == 0 ? 0.0f : std::sqrt (0.25f / static_cast<float> (c.entries)));
    }
}

TEST (RmsMeter, ReadsThePowerAverageOfTheWindow)
{
    RmsMeter meter;
    meter.prepare (44100.0f, 512.0f, 300);

    meter.addBlockRms (1.0f);
    // One full-scale block among 25 entries reads sqrt(1 / 25) = 0.2, even after 24 zeros have
    // followed it. The 25th zero overwrites it, and the reading must then be exactly 0, with no
    // residue of the old power.
    for (int block = 0; block < 24; ++block)
    {
        ASSERT_FLOAT_EQ (meter.getRms(), 0.2f) << block;
        meter.addBlockRms (0.0f);
    }
    EXPECT_FLOAT_EQ (meter.getRms(), 0.2f);
    meter.addBlockRms (0.0f);
    EXPECT_EQ (meter.getRms(), 0.0f);

    for (int block = 0; block < 25; ++block)
        meter.addBlockRms (block % 2 == 0 ? 0.3f : 0.4f);
    EXPECT_NEAR (meter.getRms(), std::sqrt ((13 * 0.09f + 12 * 0.16f) / 25.0f), 1e-6f);

    meter.prepare (44100.0f, 512.0f, 300);
    EXPECT_EQ (meter.getRms(), 0.0f);
    EXPECT_EQ (meter.writeIndex, 0u);
}

TEST (RmsMeter, NonFiniteBlocksLeaveTheWindowWithIt)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        RmsMeter meter;
        meter.prepare (48000.0f, 512.0f, 300);
        meter.addBlockRms (bad);

        // As many good blocks as the ring has entries push the bad one out. Subtracting the old
        // entry from a running total is not enough here, because a total that has taken in NaN or
        // infinity stays non-finite.
        for (size_t block = 0; block < meter.ring.size(); ++block)
            meter.addBlockRms (0.5f);

        EXPECT_FLOAT_EQ (meter.getRms(), 0.5f) << bad;
    }
}

TEST (LevelMeter, ReadsEachChannelOfAPairAndAMonoBlockOnBothSides)
{
    std::atomic<float> leftPeak { 0.0f }, leftRms { 0.0f }, rightPeak { 0.0f }, rightRms { 0.0f };
    const LevelMeter::Readings readings { &leftPeak, &leftRms, &rightPeak, &rightRms };

    for (const int numChannels : { 2, 1 })
    {
        LevelMeter meter;
        meter.setReadings (readings);
        meter.prepare ({ 48000.0, 512, 2 });

        // Channel 1 holds 0.25 in the mono pass too, so a meter that read past the view's single
        // channel would show it.
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 512; ++i)
        {
            block.setSample (0, i, i == 100 ? -0.8f : 0.5f);
            block.setSample (1, i, 0.25f);
        }

        meter.process (duna::ChannelView::of (block, numChannels));

        const auto rightLevel = numChannels == 2 ? 0.25f : 0.5f;
        EXPECT_GT (leftPeak.load(), 0.5f) << numChannels;          // the -0.8 still decaying
        EXPECT_LT (leftPeak.load(), 0.8f) << numChannels;
        // In the mono pass the right side carries the left channel's spike, so 0.31 around 0.5 is
        // only a loose bound and the equality check below is the strict one. In stereo a steady
        // 0.25 has to be read back exactly.
        EXPECT_NEAR (rightPeak.load(), rightLevel, numChannels == 2 ? 0.0f : 0.31f) << numChannels;
        EXPECT_EQ (rightPeak.load() == leftPeak.load(), numChannels == 1) << numChannels;

        // One block in a window of 28: the power average is 1/28 of the block's.
        EXPECT_NEAR (rightRms.load(), numChannels == 2 ? 0.25f / std::sqrt (28.0f) : leftRms.load(), 1e-6f);
        EXPECT_GT (leftRms.load(), 0.5f / std::sqrt (28.0f));
    }
}

TEST (RmsMeter, RunningSumReadsAsSummingTheWholeWindowDoes)
{
    // Windows of 12 and 28 blocks (1024 at 44.1 kHz, 512 at 48 kHz) and of
    // 3600 (4-sample host blocks at 48 kHz), over several laps of levels from
    // full scale down to -140 dBFS, with loud stretches that leave the window
    // while quiet ones fill it.
    struct Case { float sampleRate, blockSize; };
    for (const auto& c : { Case { 44100.0f, 1024.0f }, Case { 48000.0f, 512.0f }, Case { 48000.0f, 4.0f } })
    {
        RmsMeter meter;
        meter.prepare (c.sampleRate, c.blockSize, 300);
        const auto size = meter.ring.size();
        SCOPED_TRACE (std::to_string (size) + " entries");

        std::vector<float> window (size, 0.0f);
        std::mt19937 random (42);
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);

        for (size_t block = 0; block < 6 * size + 17; ++block)
        {
            // Loud stretches last size / 3 + 1 blocks, one stretch in four. For 28 entries, blocks
            // 10 to 19 are loud and the next 30 quiet, which is longer than the window, so the
            // loud ones leave it completely.
            const bool loud = (block / (size / 3 + 1)) % 4 == 1;
            const auto level = loud ? uniform (random) : std::pow (10.0f, -7.0f * uniform (random));
            meter.addBlockRms (level);
            window[block % size] = level * level;

            long double exact = 0.0L;
            float summedInOrder = 0.0f;
            for (const auto meanSquare : window)
            {
                exact += meanSquare;
                summedInOrder += meanSquare;
            }

            const auto reading = (double) meter.getRms();
            const auto expected = (double) std::sqrt (exact / (long double) size);
            // The tolerance scales with the expected value, so rounding error that loud blocks
            // leave in a running sum shows up once the window holds only quiet ones.
            ASSERT_NEAR (reading, expected, 1e-6 * expected) << "block " << block;

            // Where summing the window in single precision is itself that exact,
            // the reading is the one the whole-window sum gives.
            if (size < 100)
            {
                const auto wholeWindow = (double) std::sqrt (summedInOrder / (float) size);
                ASSERT_NEAR (reading, wholeWindow, 1e-6 * wholeWindow) << "block " << block;
            }
        }
    }
}

TEST (LevelMeter, ReadingsAfterEachBlockAreThoseOfFollowersFedEverySampleAndOfTheBlocksRms)
{
    // Blocks of varied length, an empty one among them, with a NaN and a loud
    // spike; after every block the peak readings must be what two followers fed
    // sample by sample end on (an empty block leaves them alone), the RMS
    // readings those of windows fed each block's getRMSLevel, and the meter
    // must tell whether a metered channel held the NaN.
    std::atomic<float> leftPeak { 0.0f }, leftRms { 0.0f }, rightPeak { 0.0f }, rightRms { 0.0f };
    const LevelMeter::Readings readings { &leftPeak, &leftRms, &rightPeak, &rightRms };
    std::mt19937 random (19);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (const int numChannels : { 2, 1 })
    {
        LevelMeter meter;
        meter.setReadings (readings);
        meter.prepare ({ 44100.0, 300, 2 });
        auto left = preparedFollower (44100.0);
        auto right = preparedFollower (44100.0);
        float expectedLeft = 0.0f, expectedRight = 0.0f;
        RmsMeter leftWindow, rightWindow;
        leftWindow.prepare (44100.0f, 300.0f, LevelMeter::rmsWindowMs);
        rightWindow.prepare (44100.0f, 300.0f, LevelMeter::rmsWindowMs);

        for (const int length : { 1, 300, 0, 17, 2, 0, 255 })
        {
            juce::AudioBuffer<float> block (2, juce::jmax (length, 1));
            for (int i = 0; i < length; ++i)
            {
                block.setSample (0, i, sample (random) * (i == 5 ? 40.0f : 1.0f));
                block.setSample (1, i, i == 3 ? std::numeric_limits<float>::quiet_NaN() : 0.1f * sample (random));
            }

            // With length 0 this loop leaves the expected peaks at their last values, while
            // addBlockRms below still takes an entry for the empty block.
            for (int i = 0; i < length; ++i)
            {
                expectedLeft = left.processSample (block.getSample (0, i));
                expectedRight = right.processSample (block.getSample (numChannels == 2 ? 1 : 0, i));
            }

            leftWindow.addBlockRms (block.getRMSLevel (0, 0, length));
            rightWindow.addBlockRms (block.getRMSLevel (numChannels == 2 ? 1 : 0, 0, length));

            const auto sawNonFinite = meter.process ({ block.getArrayOfWritePointers(), numChannels, length });

            const auto context = std::to_string (numChannels) + " channels, block of " + std::to_string (length);
            EXPECT_EQ (leftPeak.load(), expectedLeft) << context;
            EXPECT_EQ (rightPeak.load(), expectedRight) << context;
            // In stereo the right window holds a NaN from the second block on, and EXPECT_EQ would
            // fail on two NaN readings even when they agree.
            EXPECT_TRUE (sameBits (leftRms.load(), leftWindow.getRms())) << context;
            EXPECT_TRUE (sameBits (rightRms.load(), rightWindow.getRms())) << context;
            // The NaN sits at index 3 of channel 1, so it counts only when that channel is metered
            // and the block has at least four samples: lengths 300, 17 and 255.
            EXPECT_EQ (sawNonFinite, numChannels == 2 && length > 3) << context;
        }
    }
}
