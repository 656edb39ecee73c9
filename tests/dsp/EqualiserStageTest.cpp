#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct TableCase
{
    float lowShelfSelector, lowShelfDb, highBandSelector, highBandDb, lowMidSelector, highMidSelector;
    float lowShelfFrequency, lowShelfQ, highBandFrequency, highBandQ, lowMidFrequency, highMidFrequency;
};

std::ostream& operator<< (std::ostream& out, const TableCase& c)
{
    return out << "LF " << c.lowShelfSelector << " at " << c.lowShelfDb << " dB, HF " << c.highBandSelector << " at "
               << c.highBandDb << " dB, LM " << c.lowMidSelector << ", HM " << c.highMidSelector;
}
} // namespace

TEST (EqualiserStage, FrequencyAndQTables)
{
    const TableCase cases[] = {
        { 1, 0, 2, 0, 1, 2,        235.0f, 0.100000001f, 10000.0f, 0.100000001f, 240.0f, 3000.0f },
        { 0, 16, 0, 16, 0, 0,      113.882f, 0.566927016f, 5000.0f, 0.300000012f, 180.0f, 800.0f },
        { 2, -16, 1, -16, 2, 1,    404.205f, 0.366927028f, 8000.0f, 0.100000016f, 500.0f, 1500.0f },
        { 3, -16, 3, 0, 3, 3,      610.0f, 0.366926998f, 18000.0f, 0.100000001f, 700.0f, 5000.0f },
        { 3, 16, 2, -16, 4, 4,     610.0f, 0.566927016f, 8000.0f, 0.100000016f, 1000.0f, 8000.0f },
        { 1, 4, 2, 16, 0, 0,       235.0f, 0.216731757f, 12000.0f, 0.300000012f, 180.0f, 800.0f },
        { 1, 0, 2, -8, 1, 2,       235.0f, 0.100000001f, 9000.0f, 7.4505806e-09f, 240.0f, 3000.0f },
    };

    for (const auto& c : cases)
    {
        EqualiserStage rig;
        dsptest::prepare (rig, 44100.0, 2);

        auto settings = dsptest::defaultSettings();
        dsptest::setGains (settings, c.lowShelfDb, 3.0f, -3.0f, c.highBandDb);
        settings.lowShelfSelector = c.lowShelfSelector;
        settings.highBandSelector = c.highBandSelector;
        settings.lowMidSelector = c.lowMidSelector;
        settings.highMidSelector = c.highMidSelector;
        settings.lowMidQ = 0.7f;
        settings.highMidQ = 0.2f;
        rig.setTargets (settings);

        EXPECT_EQ (rig.bandTargets.lowShelfFrequency, c.lowShelfFrequency) << c;
        EXPECT_EQ (rig.bandTargets.lowShelfQ, c.lowShelfQ) << c;
        EXPECT_EQ (rig.bandTargets.highBandFrequency, c.highBandFrequency) << c;
        EXPECT_EQ (rig.bandTargets.highBandQ, c.highBandQ) << c;
        EXPECT_EQ (rig.bandTargets.lowMidFrequency, c.lowMidFrequency) << c;
        EXPECT_EQ (rig.bandTargets.highMidFrequency, c.highMidFrequency) << c;

        const float expectedTargets[12] = { dsptest::decibelsToGain (settings.highBandGainDb), dsptest::decibelsToGain (settings.lowShelfGainDb),
                                            c.highBandFrequency, c.lowShelfFrequency,
                                            c.highBandQ, c.lowShelfQ,
                                            dsptest::decibelsToGain (settings.highMidGainDb), dsptest::decibelsToGain (settings.lowMidGainDb),
                                            c.highMidFrequency, c.lowMidFrequency,
                                            0.2f, 0.7f };
        for (size_t index = 0; index < 12; ++index)
            EXPECT_EQ (rig.eqSmoothers[index].getTargetValue(), expectedTargets[index]) << c << ", smoother " << index;

        // The near-zero Q of the high band still gives a usable filter.
        auto input = dsptest::noise (44100, 6);
        auto output = input;
        rig.process (output.data(), nullptr, static_cast<int> (output.size()), settings);
        EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float y) { return std::abs (y) < 10.0f; })) << c;
    }
}

TEST (EqualiserStage, UnmatchedChoicesKeepTheirBandsWhereTheyWere)
{
    EqualiserStage rig;
    dsptest::prepare (rig, 48000.0, 2);

    auto settings = dsptest::defaultSettings();
    dsptest::setGains (settings, 8.0f, 0.0f, 0.0f, 16.0f);
    rig.setTargets (settings);
    const BandTargets before = rig.bandTargets;

    dsptest::setGains (settings, -12.0f, 0.0f, 0.0f, -16.0f);
    // The two gain-dependent bands have no fifth choice.
    const std::pair<float, float> unmatchedChoices[] = { { 4.0f, 5.0f }, { 5.0f, 5.0f }, { 1.5f, 1.5f }, { -1.0f, -1.0f } };
    for (const auto& [fourWay, fiveWay] : unmatchedChoices)
    {
        settings.lowShelfSelector = settings.highBandSelector = fourWay;
        settings.lowMidSelector = settings.highMidSelector = fiveWay;
        rig.setTargets (settings);

        EXPECT_EQ (rig.bandTargets.lowShelfFrequency, before.lowShelfFrequency) << fourWay << ", " << fiveWay;
        EXPECT_EQ (rig.bandTargets.lowShelfQ, before.lowShelfQ) << fourWay << ", " << fiveWay;
        EXPECT_EQ (rig.bandTargets.highBandFrequency, before.highBandFrequency) << fourWay << ", " << fiveWay;
        EXPECT_EQ (rig.bandTargets.highBandQ, 0.100000016f) << fourWay << ", " << fiveWay;  // follows its gain every block
        EXPECT_EQ (rig.bandTargets.lowMidFrequency, before.lowMidFrequency) << fourWay << ", " << fiveWay;
        EXPECT_EQ (rig.bandTargets.highMidFrequency, before.highMidFrequency) << fourWay << ", " << fiveWay;
    }
}

TEST (EqualiserStage, UnityGainsGiveTheInputBackOnceSettled)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        EqualiserStage rig;
        dsptest::prepare (rig, sampleRate, 2);

        auto settings = dsptest::defaultSettings();
        settings.filtersOn = false;
        settings.lowShelfSelector = 3.0f;
        settings.highBandSelector = 3.0f;
        settings.lowMidQ = 1.0f;

        const auto settle = static_cast<int> (sampleRate / 2);
        const auto input = dsptest::noise (static_cast<size_t> (settle + 4096), 7);
        auto left = input, right = input;
        rig.process (left.data(), right.data(), static_cast<int> (input.size()), settings);

        for (size_t i = static_cast<size_t> (settle); i < input.size(); ++i)
        {
            ASSERT_NEAR (left[i], input[i], 2e-6f) << "sample " << i << " at " << sampleRate;
            ASSERT_EQ (left[i], right[i]);
        }
    }
}

TEST (EqualiserStage, SmoothersArriveAfterHalfASecondOfSamples)
{
    for (const double sampleRate : { 44100.0, 48000.0, 88200.0, 22050.0, 32000.0 })
    {
        EqualiserStage rig;
        dsptest::prepare (rig, sampleRate, 1);
        auto settings = dsptest::defaultSettings();
        rig.setTargets (settings);
        dsptest::snapSmoothers (rig);

        // Glide the low-mid band from 240 to 1000 Hz in blocks that do not divide the ramp.
        settings.lowMidSelector = 4.0f;
        const auto rampLength = static_cast<int> (std::floor (0.5 * sampleRate));
        std::vector<float> audio (static_cast<size_t> (rampLength), 0.0f);

        float previousFrequency = 240.0f;
        int done = 0;
        while (done < rampLength - 1)
        {
            const int blockSize = std::min (333, rampLength - 1 - done);
            rig.process (audio.data() + done, nullptr, blockSize, settings);
            done += blockSize;
            ASSERT_GT (rig.lowMidBand.frequency, previousFrequency);
            previousFrequency = rig.lowMidBand.frequency;
        }

        EXPECT_NE (rig.lowMidBand.frequency, 1000.0f) << sampleRate;
        EXPECT_TRUE (rig.eqSmoothers[EqSmootherIndex::lowMidFrequency].isSmoothing()) << sampleRate;
        rig.process (audio.data(), nullptr, 1, settings);
        EXPECT_EQ (rig.lowMidBand.frequency, 1000.0f) << sampleRate;
        EXPECT_FALSE (rig.eqSmoothers[EqSmootherIndex::lowMidFrequency].isSmoothing());
    }
}

TEST (EqualiserStage, StereoChannelsKeepTheirOwnStates)
{
    auto settings = dsptest::defaultSettings();
    dsptest::setGains (settings, 6.0f, -4.0f, 3.0f, 9.0f);
    settings.highPassCutoff = 80.0f;
    settings.lowPassCutoff = 12000.0f;

    const auto leftInput = dsptest::noise (20000, 8);
    const auto rightInput = dsptest::noise (20000, 9, 0.2f);
    const int numSamples = static_cast<int> (leftInput.size());

    EqualiserStage stereo, leftAlone, rightAlone;
    dsptest::prepare (stereo, 48000.0, 2);
    dsptest::prepare (leftAlone, 48000.0, 2);
    dsptest::prepare (rightAlone, 48000.0, 1);

    auto left = leftInput, right = rightInput, monoLeft = leftInput, monoRight = rightInput;
    stereo.process (left.data(), right.data(), numSamples, settings);
    leftAlone.process (monoLeft.data(), nullptr, numSamples, settings);
    rightAlone.process (monoRight.data(), nullptr, numSamples, settings);

    EXPECT_EQ (left, monoLeft);
    EXPECT_EQ (right, monoRight);
    EXPECT_NE (left, leftInput);

    // A mono block leaves the second channel's states alone.
    for (const auto* band : { &leftAlone.lowShelfBand, &leftAlone.lowMidBand, &leftAlone.highMidBand, &leftAlone.highBand })
    {
        EXPECT_EQ (band->ic1eq[1], 0.0f);
        EXPECT_EQ (band->ic2eq[1], 0.0f);
    }
    EXPECT_EQ (leftAlone.highPassFilter.state[1], 0.0f);
    EXPECT_EQ (leftAlone.lowPassFilter.state[1], 0.0f);
}

TEST (EqualiserStage, StaysFiniteAtLowHostRates)
{
    for (const double sampleRate : { 22050.0, 32000.0 })
    {
        EqualiserStage rig;
        dsptest::prepare (rig, sampleRate, 2);

        auto settings = dsptest::defaultSettings();
        dsptest::setGains (settings, 16.0f, 10.0f, 10.0f, 16.0f);
        settings.lowShelfSelector = 3.0f;
        settings.highBandSelector = 3.0f;
        settings.lowMidSelector = 4.0f;
        settings.highMidSelector = 4.0f;
        settings.highPassCutoff = 100.0f;

        auto left = dsptest::noise (static_cast<size_t> (sampleRate), 10);
        auto right = dsptest::noise (static_cast<size_t> (sampleRate), 11);
        rig.process (left.data(), right.data(), static_cast<int> (left.size()), settings);

        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_LT (std::abs (left[i]), 100.0f) << "sample " << i << " at " << sampleRate;
            ASSERT_LT (std::abs (right[i]), 100.0f) << "sample " << i << " at " << sampleRate;
        }
    }
}

// The equaliser loop as plainly stated: every coefficient recomputed at every
// sample. The stage skips recomputations whose inputs did not change and must
// give exactly the same bits.
namespace
{
void processRecomputingEverySample (EqualiserStage& rig, float* left, float* right, int numSamples,
                                    const EqualiserBlockSettings& settings)
{
    rig.setTargets (settings);
    const float highPassCutoffTimesPi = settings.highPassCutoff * 3.1415927f;
    const float lowPassCutoffTimesPi = settings.lowPassCutoff * 3.1415927f;

    for (int i = 0; i < numSamples; ++i)
    {
        float v[12];
        for (int s = 0; s < 12; ++s)
            v[s] = rig.eqSmoothers[static_cast<size_t> (s)].getNextValue();

        rig.lowShelfBand.updateShelfCoefficients (v[3], v[5], v[1]);
        rig.highBand.updateBellCoefficients (v[2], v[4], v[0]);
        rig.lowMidBand.updateBellCoefficients (v[9], v[11], v[7]);
        rig.highMidBand.updateBellCoefficients (v[8], v[10], v[6]);
        rig.highPassFilter.updateCoefficients (highPassCutoffTimesPi);
        rig.lowPassFilter.updateCoefficients (lowPassCutoffTimesPi);

        for (int channel = 0; channel < (right != nullptr ? 2 : 1); ++channel)
        {
            float& sample = (channel == 0 ? left : right)[i];
            float x = sample;
            if (settings.filtersOn)  x = rig.highPassFilter.processHighPassSample (x, channel);
            if (settings.lowShelfOn) x = rig.lowShelfBand.processShelfSample (x, channel);
            if (settings.lowMidOn)   x = rig.lowMidBand.processBellSample (x, channel);
            if (settings.highMidOn)  x = rig.highMidBand.processBellSample (x, channel);
            if (settings.highBandOn) x = rig.highBand.processBellSample (x, channel);
            if (settings.filtersOn)  x = rig.lowPassFilter.processLowPassSample (x, channel);
            sample = x;
        }
    }
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

void expectSameBand (const EqBand& a, const EqBand& b, const char* name)
{
    EXPECT_TRUE (sameBits (a.ic1eq, b.ic1eq) && sameBits (a.ic2eq, b.ic2eq)) << name;
    EXPECT_EQ (std::memcmp (&a.frequency, &b.frequency, sizeof (float) * 14), 0) << name;
}
} // namespace

TEST (EqualiserStage, SkippingUnchangedRecomputationsChangesNoBit)
{
    EqualiserStage skipping, recomputing;
    dsptest::prepare (skipping, 44100.0, 2);
    dsptest::prepare (recomputing, 44100.0, 2);

    const auto leftInput = dsptest::noise (200000, 12);
    const auto rightInput = dsptest::noise (200000, 13);
    auto skippingLeft = leftInput, skippingRight = rightInput, recomputingLeft = leftInput, recomputingRight = rightInput;

    juce::Random random (14);
    auto settings = dsptest::defaultSettings();
    size_t position = 0;
    int stillBlocks = 0, glidingBlocks = 0;

    for (int block = 0; position < leftInput.size(); ++block)
    {
        // Now and then the knobs move and glide for half a second; in between the
        // glides run out (some in mid-block) and the knobs stay still. Switches
        // and cut-offs change more often.
        if (block % 60 == 0 || block == 61)
        {
            dsptest::setGains (settings, random.nextFloat() * 32.0f - 16.0f, random.nextFloat() * 20.0f - 10.0f,
                               block == 60 ? 0.0f : random.nextFloat() * 20.0f - 10.0f,
                               block == 120 ? -8.0f : random.nextFloat() * 32.0f - 16.0f);
            settings.lowShelfSelector = static_cast<float> (random.nextInt (4));
            settings.highBandSelector = static_cast<float> (random.nextInt (4));
            settings.lowMidSelector = static_cast<float> (random.nextInt (5));
            settings.highMidSelector = static_cast<float> (random.nextInt (5));
            settings.lowMidQ = 0.1f + 0.9f * random.nextFloat();
            settings.highMidQ = 0.1f + 0.9f * random.nextFloat();
        }
        if (block % 5 == 0)
        {
            settings.lowPassCutoff = 8000.0f + 12000.0f * random.nextFloat();
            settings.highPassCutoff = 20.0f + 80.0f * random.nextFloat();
            settings.filtersOn = random.nextBool();
            settings.lowShelfOn = random.nextBool();
            settings.lowMidOn = random.nextBool();
            settings.highMidOn = random.nextBool();
            settings.highBandOn = random.nextBool();
        }

        const bool mono = block % 11 == 10;
        const int blockSize = std::min (static_cast<int> (leftInput.size() - position),
                                        block % 13 == 0 ? 1 + block % 5 : 64 + 257 * (block % 4));

        processRecomputingEverySample (recomputing, recomputingLeft.data() + position, mono ? nullptr : recomputingRight.data() + position,
                                       blockSize, settings);

        skipping.setTargets (settings);
        const bool gliding = std::any_of (skipping.eqSmoothers.begin(), skipping.eqSmoothers.end(),
                                          [] (const EqSmoother& smoother) { return smoother.isSmoothing(); });
        ++(gliding ? glidingBlocks : stillBlocks);
        skipping.process (skippingLeft.data() + position, mono ? nullptr : skippingRight.data() + position, blockSize, settings);
        position += static_cast<size_t> (blockSize);

        // A new rate must be designed for even where no knob moved since.
        if (block == 150)
        {
            dsptest::prepare (skipping, 48000.0, 2);
            dsptest::prepare (recomputing, 48000.0, 2);
        }
        if (block == 200)
        {
            skipping.reset();
            recomputing.reset();
        }
    }

    EXPECT_GT (stillBlocks, 20);
    EXPECT_GT (glidingBlocks, 20);
    EXPECT_TRUE (sameBits (skippingLeft, recomputingLeft));
    EXPECT_TRUE (sameBits (skippingRight, recomputingRight));
    EXPECT_FALSE (sameBits (skippingLeft, leftInput));
    expectSameBand (skipping.lowShelfBand, recomputing.lowShelfBand, "low shelf");
    expectSameBand (skipping.lowMidBand, recomputing.lowMidBand, "low mid");
    expectSameBand (skipping.highMidBand, recomputing.highMidBand, "high mid");
    expectSameBand (skipping.highBand, recomputing.highBand, "high band");
    EXPECT_TRUE (sameBits (skipping.lowPassFilter.state, recomputing.lowPassFilter.state));
    EXPECT_TRUE (sameBits (skipping.highPassFilter.state, recomputing.highPassFilter.state));
}
