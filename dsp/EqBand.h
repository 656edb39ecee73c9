#pragma once

#include "dsp/DesignLimits.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace duna
{
// One equaliser band: a linear trapezoidal state-variable filter with one pair
// of integrator states per channel, used either as a low shelf or as a bell.
// The shelf warps g by 1/sqrt(a) so that its corner sits at the geometric middle
// of the gain; the bell divides its damping by a so that its peak is a^2 at the
// centre frequency.
struct EqBand
{
    std::vector<float> ic1eq;
    std::vector<float> ic2eq;

    // A flat 1 kHz band at 44.1 kHz until prepared and updated.
    float frequency = 1000.0f;
    float q = 0.70710677f;
    float gain = 1.0f;
    float g = 0.0713587f;
    float k = 1.4142135f;
    float a = 1.0f;
    float sqrtA = 1.0f;
    float a1 = 0.90415215f;
    float a2 = 0.06451911f;
    float a3 = 0.004604f;
    float hpCoefficient = 1.3431833f;
    float m1 = 1.4142135f;
    float m2 = 1.0f;
    float inverseSampleRate = static_cast<float> (1.0 / 44100.0);

    void prepareShelf (const juce::dsp::ProcessSpec& spec)
    {
        prepareStates (spec);
        g = warpedFrequency (frequency);
        setShelfFilterCoefficients();
    }

    void prepareBell (const juce::dsp::ProcessSpec& spec)
    {
        prepareStates (spec);
        g = warpedFrequency (frequency);
        setBellFilterCoefficients();
    }

    // Clears the integrator states; the coefficients stay.
    void reset() noexcept
    {
        std::fill (ic1eq.begin(), ic1eq.end(), 0.0f);
        std::fill (ic2eq.begin(), ic2eq.end(), 0.0f);
    }

    void updateShelfCoefficients (float newFrequency, float newQ, float newGain) noexcept
    {
        setCommonCoefficients (newFrequency, newQ, newGain);
        setShelfFilterCoefficients();
    }

    void updateBellCoefficients (float newFrequency, float newQ, float newGain) noexcept
    {
        setCommonCoefficients (newFrequency, newQ, newGain);
        setBellFilterCoefficients();
    }

    float processShelfSample (float x, int channel) noexcept
    {
        const auto index = static_cast<size_t> (channel);
        return kernel<float>().shelf (x, ic1eq[index], ic2eq[index]);
    }

    float processBellSample (float x, int channel) noexcept
    {
        const auto index = static_cast<size_t> (channel);
        return kernel<float>().bell (x, ic1eq[index], ic2eq[index]);
    }

    // One sample's arithmetic with the current coefficients. Value is float, or a
    // vector register that runs several channels in step; the operations and
    // their order are the same for both, so the results agree bit for bit.
    template <typename Value>
    struct Kernel
    {
        Value a1, a2, a3, hpCoefficient, m1, m2;

        Value shelf (Value x, Value& s1, Value& s2) const noexcept
        {
            Value bp, lp, hp;
            tick (x, s1, s2, bp, lp, hp);
            return (m1 * bp + m2 * lp) + hp;
        }

        Value bell (Value x, Value& s1, Value& s2) const noexcept
        {
            Value bp, lp, hp;
            tick (x, s1, s2, bp, lp, hp);
            return m1 * bp + (hp + lp);
        }

        void tick (Value x, Value& s1, Value& s2, Value& bp, Value& lp, Value& hp) const noexcept
        {
            const Value d = x - s2;
            bp = a1 * s1 + a2 * d;
            lp = s2 + (a2 * s1 + a3 * d);
            hp = a1 * d - hpCoefficient * s1;
            s1 = Value (2.0f) * bp - s1;
            s2 = Value (2.0f) * lp - s2;
        }
    };

    template <typename Value>
    Kernel<Value> kernel() const noexcept
    {
        return { Value (a1), Value (a2), Value (a3), Value (hpCoefficient), Value (m1), Value (m2) };
    }

private:
    void prepareStates (const juce::dsp::ProcessSpec& spec)
    {
        inverseSampleRate = static_cast<float> (1.0 / spec.sampleRate);
        ic1eq.assign (spec.numChannels, 0.0f);
        ic2eq.assign (spec.numChannels, 0.0f);
    }

    float warpedFrequency (float f) const noexcept
    {
        return std::tan (std::min (f * pi * inverseSampleRate, maxDesignAngle));
    }

    void setCommonCoefficients (float newFrequency, float newQ, float newGain) noexcept
    {
        frequency = newFrequency;
        q = newQ;
        gain = newGain;
        g = warpedFrequency (frequency);
        k = 1.0f / q;
        a = std::sqrt (gain);
        sqrtA = std::sqrt (a);
        m2 = a * a;
        m1 = a * k;
    }

    void setShelfFilterCoefficients() noexcept
    {
        const float gs = g / sqrtA;
        a1 = 1.0f / (gs * (k + gs) + 1.0f);
        a2 = gs * a1;
        a3 = a2 * gs;
        hpCoefficient = a1 * (k + gs);
    }

    void setBellFilterCoefficients() noexcept
    {
        const float kb = k / a;
        a1 = 1.0f / (g * (kb + g) + 1.0f);
        a2 = g * a1;
        a3 = a2 * g;
        hpCoefficient = a1 * (kb + g);
    }
};

} // namespace duna
