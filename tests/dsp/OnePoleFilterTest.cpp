/*
 * Tests a one-pole filter's low-pass and high-pass outputs: their level at the cutoff, how the two
 * relate, what preparing and resetting do to the per-channel states, and how extreme cutoffs
 * behave. The helper below prepares a filter and then sets its coefficients. Tests that compare
 * both outputs use two filters, since a processing call advances the state of its channel.
 */
#include "support/DspTestSupport.h"

#include <gtest/gtest.h>

using namespace duna;

namespace
{
OnePoleFilter preparedFilter (double sampleRate, float cutoff, int numChannels = 1)
{
    OnePoleFilter filter;
    filter.prepare ({ sampleRate, 512, static_cast<juce::uint32> (numChannels) });
    // The argument is the cutoff in hertz times pi, not the cutoff itself.
    filter.updateCoefficients (cutoff * 3.1415927f);
    return filter;
}
} // namespace

TEST (OnePoleFilter, BothOutputsAreThreeDecibelsDownAtTheCutoff)
{
    struct Case { double sampleRate; float cutoff; };
    const Case cases[] = {
        { 44100.0, 1000.0f }, { 48000.0, 8000.0f }, { 44100.0, 20000.0f }, { 96000.0, 20000.0f }, { 48000.0, 100.0f },
    };
    const double halfPowerDb = -10.0 * std::log10 (2.0);

    for (const auto& c : cases)
    {
        auto lowPass = preparedFilter (c.sampleRate, c.cutoff);
        auto highPass = preparedFilter (c.sampleRate, c.cutoff);

        EXPECT_NEAR (dsptest::sineGainDb (c.sampleRate, c.cutoff, [&] (float x) { return lowPass.processLowPassSample (x, 0); }),
                     halfPowerDb, 0.01) << "low-pass " << c.cutoff << " Hz at " << c.sampleRate;
        EXPECT_NEAR (dsptest::sineGainDb (c.sampleRate, c.cutoff, [&] (float x) { return highPass.processHighPassSample (x, 0); }),
                     halfPowerDb, 0.01) << "high-pass " << c.cutoff << " Hz at " << c.sampleRate;
    }
}

TEST (OnePoleFilter, HighPassIsTheInputMinusTheLowPass)
{
    auto lowPass = preparedFilter (44100.0, 3000.0f);
    // The copy takes coefficients and state, so both filters start equal and their states can be
    // compared after each sample.
    auto highPass = lowPass;

    for (float x : dsptest::noise (1000, 2))
    {
        const float low = lowPass.processLowPassSample (x, 0);
        const float high = highPass.processHighPassSample (x, 0);
        ASSERT_NEAR (low + high, x, 1e-6f);
        ASSERT_NEAR (lowPass.state[0], highPass.state[0], 1e-6f);
    }
}

TEST (OnePoleFilter, HighPassNearZeroHertzPassesTheInput)
{
    // At 0.001 Hz the low-pass part hardly moves in these 0.1 s, so almost nothing is taken from
    // the input.
    auto highPass = preparedFilter (48000.0, 0.001f);
    for (float x : dsptest::noise (4800, 3))
        ASSERT_NEAR (highPass.processHighPassSample (x, 0), x, 1e-5f);
}

TEST (OnePoleFilter, RepreparingKeepsTheStatesAndResetClearsThem)
{
    auto filter = preparedFilter (44100.0, 500.0f, 2);
    const auto input = dsptest::noise (100, 4);
    for (float x : input)
    {
        // The channels get opposite signals, so their states differ and a mix-up between them
        // would show.
        filter.processLowPassSample (x, 0);
        filter.processLowPassSample (-x, 1);
    }
    const auto states = filter.state;
    ASSERT_NE (states[0], 0.0f);

    filter.prepare ({ 44100.0, 512, 2 });
    EXPECT_EQ (filter.state, states);

    // Going from two to three channels keeps the first two states, even at a new rate, and starts
    // the added one at zero.
    filter.prepare ({ 48000.0, 512, 3 });
    EXPECT_EQ (filter.state, (std::vector<float> { states[0], states[1], 0.0f }));

    filter.reset();
    EXPECT_EQ (filter.state, std::vector<float> (3, 0.0f));
}

TEST (OnePoleFilter, CutoffsAtOrAboveHalfTheRateStayStable)
{
    // Half of these rates is 11025, 16000 and 20000 Hz, so the 20 kHz cutoff lies above it twice
    // and exactly on it once.
    for (const double sampleRate : { 22050.0, 32000.0, 40000.0 })
    {
        auto lowPass = preparedFilter (sampleRate, 20000.0f);
        auto highPass = preparedFilter (sampleRate, 20000.0f);

        EXPECT_GT (lowPass.g, 0.0f);
        float largest = 0.0f;
        for (float x : dsptest::noise (static_cast<size_t> (sampleRate), 5))
            largest = std::max ({ largest, std::abs (lowPass.processLowPassSample (x, 0)),
                                  std::abs (highPass.processHighPassSample (x, 0)) });

        EXPECT_LT (largest, 1.0f) << sampleRate;
    }
}
