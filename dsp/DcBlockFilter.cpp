#include "dsp/DcBlockFilter.h"

#include <cmath>

DcBlockFilter::Coefficients::Ptr DcBlockFilter::designFor (double sampleRate)
{
    const auto single = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sampleRate, (float) cutoffHz);
    Coefficients::Ptr shipped = new Coefficients ((double) single[0], (double) single[1], (double) single[2],
                                                  (double) single[3], (double) single[4], (double) single[5]);

    if (isSoundDesign (*shipped, sampleRate))
        return shipped;

    return Coefficients::makeHighPass (sampleRate, cutoffHz);
}

bool DcBlockFilter::isSoundDesign (const Coefficients& coefficients, double sampleRate)
{
    if (coefficients.getFilterOrder() != 2)
        return false;

    // Stored as b0, b1, b2, a1, a2 with a0 = 1. The poles of z^2 + a1 z + a2 lie
    // strictly inside the unit circle exactly when these three hold.
    const auto* c = coefficients.getRawCoefficients();
    const auto a1 = c[3], a2 = c[4];
    const bool stable = std::abs (a2) < 1.0 && 1.0 + a1 + a2 > 0.0 && 1.0 - a1 + a2 > 0.0;

    if (! stable)
        return false;

    const auto cornerGainDb = juce::Decibels::gainToDecibels (coefficients.getMagnitudeForFrequency (cutoffHz, sampleRate), -400.0);
    return std::abs (cornerGainDb - juce::Decibels::gainToDecibels (std::sqrt (0.5))) <= 0.1;
}

void DcBlockFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    *filters.state = *designFor (spec.sampleRate);
    filters.prepare (spec);
    scratch.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
}

void DcBlockFilter::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numChannels = juce::jmin (block.getNumChannels(), (size_t) scratch.getNumChannels());
    const auto numSamples = block.getNumSamples();
    const auto chunk = (size_t) scratch.getNumSamples();

    if (numChannels == 0 || chunk == 0)
        return;

    for (size_t start = 0; start < numSamples; start += chunk)
    {
        const auto n = juce::jmin (chunk, numSamples - start);
        auto wide = juce::dsp::AudioBlock<double> (scratch).getSubsetChannelBlock (0, numChannels).getSubBlock (0, n);

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            const auto* source = block.getChannelPointer (channel) + start;
            auto* destination = wide.getChannelPointer (channel);

            for (size_t i = 0; i < n; ++i)
                destination[i] = (double) source[i];
        }

        filters.process (juce::dsp::ProcessContextReplacing<double> (wide));

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            const auto* source = wide.getChannelPointer (channel);
            auto* destination = block.getChannelPointer (channel) + start;

            for (size_t i = 0; i < n; ++i)
                destination[i] = (float) source[i];
        }
    }
}
