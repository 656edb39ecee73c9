/*
 * Measures single EQ bands by sending a sine through them sample by sample and comparing its level
 * with what a bell or a shelf must give at that frequency. The order is prepare, update the
 * coefficients, then process. The last test checks what a second prepare and a reset do to the
 * states and to the design.
 */
#include "support/DspTestSupport.h"

#include <gtest/gtest.h>

using namespace duna;

namespace
{
struct BandCase
{
    double sampleRate;
    float frequency, q, gainDb;
};

std::ostream& operator<< (std::ostream& out, const BandCase& c)
{
    return out << c.frequency << " Hz, Q " << c.q << ", " << c.gainDb << " dB at " << c.sampleRate << " Hz";
}

// Prepares one channel only and designs nothing: the caller must update the coefficients of the
// same shape before measuring.
EqBand preparedBand (double sampleRate, bool shelf)
{
    EqBand band;
    const juce::dsp::ProcessSpec spec { sampleRate, 512, 1 };
    if (shelf)
        band.prepareShelf (spec);
    else
        band.prepareBell (spec);
    return band;
}
} // namespace

TEST (EqBand, BellGainAtItsCentreIsTheBandGain)
{
    const BandCase cases[] = {
        { 44100.0, 1000.0f, 0.70710677f, 10.0f },
        { 48000.0, 180.0f, 1.0f, -10.0f },
        { 44100.0, 3000.0f, 0.1f, 6.0f },
        { 44100.0, 18000.0f, 0.3f, 16.0f },
        { 96000.0, 8000.0f, 0.55f, -3.5f },
        { 44100.0, 12000.0f, 0.30000001f, 16.0f },
        { 44100.0, 9000.0f, 7.4505806e-09f, -8.0f },  // the high band's near-zero Q
    };

    for (const auto& c : cases)
    {
        // Each case gets a new band, so no state or design carries over from the one before.
        auto band = preparedBand (c.sampleRate, false);
        band.updateBellCoefficients (c.frequency, c.q, dsptest::decibelsToGain (c.gainDb));
        const auto measured = dsptest::sineGainDb (c.sampleRate, c.frequency,
                                                   [&] (float x) { return band.processBellSample (x, 0); });
        EXPECT_NEAR (measured, c.gainDb, 0.05) << c;
    }
}

TEST (EqBand, ShelfGainAtItsCornerIsHalfTheBandGain)
{
    const BandCase cases[] = {
        { 44100.0, 113.882f, 0.56692702f, 16.0f },
        { 48000.0, 610.0f, 0.366927f, -16.0f },
        { 44100.0, 235.0f, 0.1f, 4.0f },
        { 96000.0, 404.205f, 0.2f, -9.0f },
    };

    for (const auto& c : cases)
    {
        auto band = preparedBand (c.sampleRate, true);
        band.updateShelfCoefficients (c.frequency, c.q, dsptest::decibelsToGain (c.gainDb));
        const auto measured = dsptest::sineGainDb (c.sampleRate, c.frequency,
                                                   [&] (float x) { return band.processShelfSample (x, 0); });
        // A shelf's corner sits halfway in decibels: the 16 dB case must measure 8 dB at 113.882
        // Hz.
        EXPECT_NEAR (measured, c.gainDb / 2.0f, 0.05) << c;
    }
}

TEST (EqBand, ShelfBoostsBelowItsCornerAndLeavesHighsAlone)
{
    auto band = preparedBand (48000.0, true);
    band.updateShelfCoefficients (235.0f, 0.70710677f, dsptest::decibelsToGain (12.0f));

    EXPECT_NEAR (dsptest::sineGainDb (48000.0, 10.0, [&] (float x) { return band.processShelfSample (x, 0); }), 12.0, 0.1);
    // Clears what the 10 Hz sine left in the states. The design stays, so the second measurement
    // needs no new update.
    band.prepareShelf ({ 48000.0, 512, 1 });
    EXPECT_NEAR (dsptest::sineGainDb (48000.0, 10000.0, [&] (float x) { return band.processShelfSample (x, 0); }), 0.0, 0.1);
}

TEST (EqBand, PrepareAndResetClearTheStatesAndKeepTheDesign)
{
    auto band = preparedBand (44100.0, false);
    band.updateBellCoefficients (700.0f, 0.55f, 2.0f);
    for (float x : dsptest::noise (64, 1))
        band.processBellSample (x, 0);

    const EqBand designed = band;
    // The rate is the same but there are two channels now, so the states must come back as two
    // zeros while the coefficients still match the copy.
    band.prepareBell ({ 44100.0, 512, 2 });

    EXPECT_EQ (band.ic1eq, std::vector<float> (2, 0.0f));
    EXPECT_EQ (band.ic2eq, std::vector<float> (2, 0.0f));
    EXPECT_EQ (band.a1, designed.a1);
    EXPECT_EQ (band.a3, designed.a3);
    EXPECT_EQ (band.hpCoefficient, designed.hpCoefficient);
    EXPECT_EQ (band.m1, designed.m1);

    for (float x : dsptest::noise (64, 2))
        band.processBellSample (x, 1);
    // Without this, a reset that does nothing could pass on states that were zero already.
    ASSERT_NE (band.ic1eq[1], 0.0f);
    band.reset();
    EXPECT_EQ (band.ic1eq, std::vector<float> (2, 0.0f));
    EXPECT_EQ (band.ic2eq, std::vector<float> (2, 0.0f));
    EXPECT_EQ (band.a1, designed.a1);
    EXPECT_EQ (band.m1, designed.m1);

    // A new rate re-warps the stored frequency.
    band.prepareBell ({ 96000.0, 512, 2 });
    // No update follows the prepare, so g must become tan (0.0229) from the 700 Hz set earlier; at
    // 44.1 kHz it was tan (0.0499).
    EXPECT_FLOAT_EQ (band.g, std::tan (700.0f * 3.1415927f / 96000.0f));
}
