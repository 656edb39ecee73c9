/*
 * Blends a processed (wet) signal with the dry one in place: the result overwrites the wet
 * channels. mix() looks at the gain stages once per block and picks one of four loops: steady or
 * ramped, each with or without make-up. The steady loops take the gains as plain numbers and leave
 * the stages untouched, while the ramped ones step the stages and so move their ramps on.
 */
#include "dsp/SmoothedGain.h"

namespace duna::gainpass
{
namespace
{
// For a block in which no stage ramps. The make-up choice is settled at compile time, so the inner
// loop carries no test for it.
template <bool withMakeup>
void mixSteady (float* const* wet, const float* const* dry, int numChannels, int numSamples, float wetGain,
                float makeupGain, float dryGain, float outputGain) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* w = wet[channel];
        const auto* d = dry[channel];

        for (int i = 0; i < numSamples; ++i)
        {
            auto x = w[i] * wetGain;
            if constexpr (withMakeup)
                x *= makeupGain;
            // With w 0.5, wet 0.8, make-up 1.5, d 0.25, dry 0.4 and output 2: 0.5 x 0.8 x 1.5 =
            // 0.6, plus 0.1 gives 0.7, times 2 gives 1.4.
            w[i] = (x + d[i] * dryGain) * outputGain;
        }
    }
}

// Stages are stepped before the channel loop, so all channels share one gain per sample; stepping
// them per channel would run a stereo ramp twice as fast. With make-up, the pointer must not be
// null.
template <bool withMakeup>
void mixRamped (float* const* wet, const float* const* dry, int numChannels, int numSamples, SmoothedGain& wetGain,
                SmoothedGain* makeupGain, SmoothedGain& dryGain, SmoothedGain& outputGain) noexcept
{
    float wetRamp[rampChunk], makeupRamp[rampChunk], dryRamp[rampChunk], outputRamp[rampChunk];

    for (int start = 0; start < numSamples; start += rampChunk)
    {
        // The last chunk may be short: 150 samples run as 64, 64 and 22.
        const auto n = std::min (rampChunk, numSamples - start);

        for (int i = 0; i < n; ++i)
        {
            wetRamp[i] = wetGain.next();
            if constexpr (withMakeup)
                makeupRamp[i] = makeupGain->next();
            dryRamp[i] = dryGain.next();
            outputRamp[i] = outputGain.next();
        }

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* w = wet[channel] + start;
            const auto* d = dry[channel] + start;

            for (int i = 0; i < n; ++i)
            {
                auto x = w[i] * wetRamp[i];
                if constexpr (withMakeup)
                    x *= makeupRamp[i];
                w[i] = (x + d[i] * dryRamp[i]) * outputRamp[i];
            }
        }
    }
}
} // namespace

void mix (const ChannelView& wetBlock, const float* const* dry, SmoothedGain& wetGain, SmoothedGain* makeupGain,
          SmoothedGain& dryGain, SmoothedGain& outputGain) noexcept
{
    auto* const* wet = wetBlock.channels;
    const auto numChannels = wetBlock.numChannels;
    const auto numSamples = wetBlock.numSamples;

    // One ramping stage is enough to take the ramped path; the settled ones then just return their
    // targets, also after a ramp ends inside the block.
    const bool ramping = wetGain.isSmoothing() || dryGain.isSmoothing() || outputGain.isSmoothing()
                         || (makeupGain != nullptr && makeupGain->isSmoothing());

    if (makeupGain != nullptr)
    {
        if (ramping)
            mixRamped<true> (wet, dry, numChannels, numSamples, wetGain, makeupGain, dryGain, outputGain);
        else
            mixSteady<true> (wet, dry, numChannels, numSamples, wetGain.getGainLinear(), makeupGain->getGainLinear(),
                             dryGain.getGainLinear(), outputGain.getGainLinear());
    }
    else
    {
        // Neither the nullptr nor the 1.0f below is read by the versions without make-up.
        if (ramping)
            mixRamped<false> (wet, dry, numChannels, numSamples, wetGain, nullptr, dryGain, outputGain);
        else
            mixSteady<false> (wet, dry, numChannels, numSamples, wetGain.getGainLinear(), 1.0f,
                              dryGain.getGainLinear(), outputGain.getGainLinear());
    }
}
} // namespace duna::gainpass
