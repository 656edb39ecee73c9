/*
 * Checks the DC blocker in two halves: the design, read from its coefficients, and the running
 * filter, fed a constant. The design tests turn coefficients into a gain at a frequency and into
 * the distance of the poles from the origin, and isSoundDesign has to agree with what they find.
 * The processing test calls prepare once and then process on consecutive pieces of one buffer, so
 * the filter has to carry its state from piece to piece.
 */
#include "dsp/DcBlockFilter.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

using namespace duna;

namespace
{
double gainDb (const DcBlockFilter::Coefficients& coefficients, double frequency, double rate)
{
    return juce::Decibels::gainToDecibels (coefficients.getMagnitudeForFrequency (frequency, rate), -400.0);
}

// The larger pole radius of z^2 + a1 z + a2, from the roots themselves.
double poleRadius (const DcBlockFilter::Coefficients& coefficients)
{
    // JUCE stores a second-order section as b0, b1, b2, a1, a2, already divided by a0, so the
    // denominator starts at index 3.
    const auto* c = coefficients.getRawCoefficients();
    const std::complex<double> a1 (c[3]), a2 (c[4]);
    // A complex pole pair makes the discriminant negative; a real square root would give NaN here.
    const auto root = std::sqrt (a1 * a1 - 4.0 * a2);
    return std::max (std::abs ((-a1 + root) / 2.0), std::abs ((-a1 - root) / 2.0));
}

const double allRates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 64000.0, 88200.0,
                            96000.0, 128000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
} // namespace

TEST (DcBlockFilter, IsAStableSevenHertzButterworthHighPassAtEveryRate)
{
    for (const auto rate : allRates)
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        const auto coefficients = DcBlockFilter::designFor (rate);
        ASSERT_EQ (coefficients->getFilterOrder(), 2u);

        EXPECT_NEAR (gainDb (*coefficients, 7.0, rate), -3.0103, 0.1);
        // A second-order slope is down by about 20 log10 (49) = 33.8 dB at a seventh of the
        // corner; a first-order one would reach only 17 dB and fail.
        EXPECT_LT (gainDb (*coefficients, 1.0, rate), -30.0);
        EXPECT_NEAR (gainDb (*coefficients, 1000.0, rate), 0.0, 0.001);

        // Inside the unit circle by a margin that rounding cannot close, and no
        // further inside than a 7 Hz corner puts it.
        const auto radius = poleRadius (*coefficients);
        EXPECT_LT (radius, 1.0 - 1e-6);
        // At 48 kHz the corner is 0.00092 radians per sample, so the radius must exceed 0.9908; a
        // Butterworth pair lies near 0.9994.
        EXPECT_GT (radius, 1.0 - 10.0 * juce::MathConstants<double>::twoPi * 7.0 / rate);
        EXPECT_TRUE (DcBlockFilter::isSoundDesign (*coefficients, rate));
    }
}

TEST (DcBlockFilter, KeepsTheResponseOfTheSinglePrecisionDesignWhereThatIsSound)
{
    for (const auto rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        const auto single = juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 7.0f);
        const auto coefficients = DcBlockFilter::designFor (rate);

        for (double frequency = 1.0; frequency < 20000.0; frequency *= 1.05)
            ASSERT_NEAR (gainDb (*coefficients, frequency, rate),
                         juce::Decibels::gainToDecibels (single->getMagnitudeForFrequency (frequency, rate), -400.0), 0.01)
                << frequency << " Hz";
    }
}

TEST (DcBlockFilter, RejectsDesignsWithPolesOnOrOutsideTheUnitCircle)
{
    // The single-precision design at 192 kHz: 1 + a1 + a2 rounds to exactly 0.
    const auto single = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (192000.0, 7.0f);
    const DcBlockFilter::Coefficients rounded (single[0], single[1], single[2], single[3], single[4], single[5]);
    // This sum is the denominator at z = 1, so zero means a pole exactly on the unit circle.
    EXPECT_EQ (1.0 + rounded.getRawCoefficients()[3] + rounded.getRawCoefficients()[4], 0.0);
    EXPECT_FALSE (DcBlockFilter::isSoundDesign (rounded, 192000.0));

    // The denominator factors into (z - 1)(z - 1.0001): one pole on the circle and one outside it.
    const DcBlockFilter::Coefficients outside (1.0, -2.0, 1.0, 1.0, -2.0001, 1.0001);
    EXPECT_FALSE (DcBlockFilter::isSoundDesign (outside, 48000.0));
}

TEST (DcBlockFilter, FiltersEveryChannelInPlaceInBlocksOfAnyLength)
{
    constexpr double rate = 192000.0;
    constexpr int total = 3 * (int) rate;

    // A step on both channels, through blocks longer than prepared and through
    // short ones: the same output, and after three seconds no offset left.
    const auto run = [&] (int blockSize)
    {
        DcBlockFilter filter;
        filter.prepare ({ rate, 64, 2 });

        juce::AudioBuffer<float> buffer (2, total);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, total);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.25f, total);

        for (int start = 0; start < total; start += blockSize)
        {
            float* channels[] = { buffer.getWritePointer (0) + start, buffer.getWritePointer (1) + start };
            filter.process ({ channels, 2, std::min (blockSize, total - start) });
        }

        return buffer;
    };

    const auto longBlocks = run (1000);
    const auto shortBlocks = run (50);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_NEAR (longBlocks.getSample (channel, 0), channel == 0 ? 0.5f : -0.25f, 1e-3f);
        // The transient of a 7 Hz Butterworth pair decays with a time constant of about 32 ms, so
        // three seconds are more than ninety of them.
        EXPECT_LT (std::abs (longBlocks.getSample (channel, total - 1)), 1e-6f);

        for (int i = 0; i < total; i += 97)
            ASSERT_NEAR (longBlocks.getSample (channel, i), shortBlocks.getSample (channel, i), 1e-7f) << i;
    }

    // The right input is -0.5 times the left, and a linear filter keeps that ratio as long as the
    // channels do not share state.
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR (longBlocks.getSample (1, i), -0.5f * longBlocks.getSample (0, i), 1e-7f) << i;
}
