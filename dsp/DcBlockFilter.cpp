/*
 * Designs a second-order high-pass and runs it in double precision over float audio. Preparing
 * picks a design that passes the soundness test and sizes the scratch; processing then widens each
 * channel piece by piece into that scratch, filters it and narrows it back. Prepare must therefore
 * come before process.
 */
#include "dsp/DcBlockFilter.h"

#include <algorithm>
#include <cmath>

namespace duna
{
DcBlockFilter::Coefficients::Ptr DcBlockFilter::designFor (double sampleRate)
{
    const auto single = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sampleRate, (float) cutoffHz);
    // Widening keeps the single-precision rounding exactly, so the check below judges the rounded
    // design itself.
    Coefficients::Ptr shipped = new Coefficients ((double) single[0], (double) single[1], (double) single[2],
                                                  (double) single[3], (double) single[4], (double) single[5]);

    if (isSoundDesign (*shipped, sampleRate))
        return shipped;

    return Coefficients::makeHighPass (sampleRate, cutoffHz);
}

bool DcBlockFilter::isSoundDesign (const Coefficients& coefficients, double sampleRate)
{
    // Reading c[3] and c[4] below needs a second-order filter's five stored values.
    if (coefficients.getFilterOrder() != 2)
        return false;

    // Stored as b0, b1, b2, a1, a2 with a0 = 1. The poles of z^2 + a1 z + a2 lie
    // strictly inside the unit circle exactly when these three hold.
    const auto* c = coefficients.getRawCoefficients();
    const auto a1 = c[3], a2 = c[4];
    const bool stable = std::abs (a2) < 1.0 && 1.0 + a1 + a2 > 0.0 && 1.0 - a1 + a2 > 0.0;

    if (! stable)
        return false;

    // The magnitude says nothing about stability, hence the separate pole test. The -400 dB floor
    // keeps a zero gain finite.
    const auto cornerGainDb = juce::Decibels::gainToDecibels (coefficients.getMagnitudeForFrequency (cutoffHz, sampleRate), -400.0);
    return std::abs (cornerGainDb - juce::Decibels::gainToDecibels (std::sqrt (0.5))) <= 0.1;
}

void DcBlockFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    *filters.coefficients = *designFor (spec.sampleRate);
    filters.prepare (spec);
    // At least one sample, because process advances by the scratch size and would never finish
    // with zero.
    scratch.assign (std::max<size_t> (1, spec.maximumBlockSize), 0.0);
}

void DcBlockFilter::process (const ChannelView& block) noexcept
{
    const auto chunk = (int) scratch.size();
    double* wide = scratch.data();
    const auto numChannels = std::min (block.numChannels, filters.getNumChannels());
    const auto numSamples = block.numSamples;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // Blocks longer than the scratch are split: with 512, 1200 samples run as 512, 512 and
        // 176, the filter state carrying over.
        for (int start = 0; start < numSamples; start += chunk)
        {
            const auto n = std::min (chunk, numSamples - start);
            auto* samples = block[channel] + start;

            for (int i = 0; i < n; ++i)
                wide[i] = (double) samples[i];

            filters.processChannel (channel, wide, n);

            for (int i = 0; i < n; ++i)
                samples[i] = (float) wide[i];
        }
    }
}

} // namespace duna
