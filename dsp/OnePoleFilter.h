#pragma once

#include "dsp/DesignLimits.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace duna
{
// First-order filter in trapezoidal (topology-preserving) form, one state per
// channel. The same object serves as low-pass or high-pass; the high-pass output
// is the input minus the low-pass output, so both advance the state alike.
struct OnePoleFilter
{
    float inverseSampleRate = 0.0f;
    float g = 0.0f;
    float gNorm = 0.0f;
    std::vector<float> state;

    // Keeps the states of channels already there: re-preparing for a longer
    // block must not click.
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        inverseSampleRate = static_cast<float> (1.0 / spec.sampleRate);
        state.resize (spec.numChannels, 0.0f);
    }

    void reset() noexcept
    {
        std::fill (state.begin(), state.end(), 0.0f);
    }

    // The caller forms cutoff * pi once per block; this runs per sample.
    void updateCoefficients (float cutoffTimesPi) noexcept
    {
        g = std::tan (std::min (inverseSampleRate * cutoffTimesPi, maxDesignAngle));
        gNorm = 1.0f / (g + 1.0f);
    }

    float processLowPassSample (float x, int channel) noexcept
    {
        return kernel<float>().lowPass (x, state[static_cast<size_t> (channel)]);
    }

    float processHighPassSample (float x, int channel) noexcept
    {
        return kernel<float>().highPass (x, state[static_cast<size_t> (channel)]);
    }

    // One sample's arithmetic, for float or for a vector register running several
    // channels in step (same operations in the same order).
    template <typename Value>
    struct Kernel
    {
        Value g, gNorm;

        Value lowPass (Value x, Value& s) const noexcept
        {
            const Value y = (x * g + s) * gNorm;
            s = Value (2.0f) * y - s;
            return y;
        }

        Value highPass (Value x, Value& s) const noexcept
        {
            const Value hp = (x - s) * gNorm;
            s = Value (2.0f) * (x - hp) - s;
            return hp;
        }
    };

    template <typename Value>
    Kernel<Value> kernel() const noexcept
    {
        return { Value (g), Value (gNorm) };
    }
};

} // namespace duna
