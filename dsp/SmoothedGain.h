#pragma once

#include "dsp/ChannelView.h"
#include "dsp/NonFinite.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>

namespace duna
{
// How long every gain of the chain takes to reach a new setting.
inline constexpr double gainRampSeconds = 0.5;

// One gain stage ramped as juce::dsp::Gain ramps it (JUCE's linear
// SmoothedValue), but stepped by its caller, so that the stages that follow one
// another in the chain share one pass over the samples instead of one pass each.
class SmoothedGain
{
public:
    // As juce::dsp::Gain's setRampDurationSeconds followed by prepare: a ramp of
    // floor(rampSeconds x sampleRate) samples, and the gain at its target.
    void setRampDurationSeconds (double newRampSeconds) noexcept { rampSeconds = newRampSeconds; }
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept { gain.reset (spec.sampleRate, rampSeconds); }

    void setGainLinear (float newGain) noexcept { gain.setTargetValue (newGain); }
    float getGainLinear() const noexcept { return gain.getTargetValue(); }
    bool isSmoothing() const noexcept { return gain.isSmoothing(); }

    // The gain for the next sample; while not smoothing, the target.
    float next() noexcept { return gain.getNextValue(); }

private:
    juce::SmoothedValue<float> gain;
    double rampSeconds = 0.0;
};

// Passes of several stages at once. Every stage steps once per sample whatever
// the channel count, and each sample is multiplied by the stages one at a time,
// in the order given: the same products, rounded the same way, as running each
// stage's juce::dsp::Gain over the block in turn.
namespace gainpass
{
// Gains of a stretch of samples are tabled this many at a time while a stage ramps.
constexpr int rampChunk = 64;

// channel[i] = ((channel[i] x first) x second) ... for every stage given. With
// inputCopy not null, each channel's samples as they arrive are also written
// to inputCopy's channel of the same index. Returns true when some sample as it
// arrived was infinite or NaN (the pass reads each of them anyway).
template <typename... Stages>
bool apply (const ChannelView& block, float* const* inputCopy, Stages&... stages) noexcept
{
    auto* const* channels = block.channels;
    const auto numChannels = block.numChannels;
    const auto numSamples = block.numSamples;
    constexpr auto numStages = sizeof...(Stages);
    std::array<SmoothedGain*, numStages> list { &stages... };
    std::uint32_t nonFinite = 0;

    const auto run = [&] (int start, int n, const auto& gainOf)
    {
        const auto gained = [&gainOf] (float x, int i)
        {
            for (size_t s = 0; s < numStages; ++s)
                x *= gainOf (s, i);
            return x;
        };

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = channels[channel] + start;

            // Copied in the same loop: a separate copy of a few samples costs
            // more in calls than in moving them.
            if (inputCopy != nullptr)
            {
                auto* copy = inputCopy[channel] + start;

                for (int i = 0; i < n; ++i)
                {
                    const auto x = samples[i];
                    copy[i] = x;
                    nonFinite |= nonFiniteBit (x);
                    samples[i] = gained (x, i);
                }
            }
            else
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto x = samples[i];
                    nonFinite |= nonFiniteBit (x);
                    samples[i] = gained (x, i);
                }
            }
        }
    };

    if (! (stages.isSmoothing() || ...))
    {
        // Local copies: writes through the channel pointers cannot change them,
        // so the loop vectorises.
        const std::array<float, numStages> gains { stages.getGainLinear()... };
        run (0, numSamples, [&gains] (size_t s, int) { return gains[s]; });
        return nonFinite != 0;
    }

    float ramps[numStages][rampChunk];

    for (int start = 0; start < numSamples; start += rampChunk)
    {
        const auto n = std::min (rampChunk, numSamples - start);

        for (size_t s = 0; s < numStages; ++s)
            for (int i = 0; i < n; ++i)
                ramps[s][i] = list[s]->next();

        run (start, n, [&ramps] (size_t s, int i) { return ramps[s][i]; });
    }

    return nonFinite != 0;
}

// The mix: wet[i] = ((wet[i] x wetGain x makeupGain) + dry[i] x dryGain) x outputGain.
// Without a make-up stage (nullptr) the make-up is neither applied nor stepped.
// The dry samples are only read.
void mix (const ChannelView& wet, const float* const* dry, SmoothedGain& wetGain, SmoothedGain* makeupGain,
          SmoothedGain& dryGain, SmoothedGain& outputGain) noexcept;
} // namespace gainpass

} // namespace duna
