#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace duna
{
// Peak envelope of a meter: jumps to any louder input at once, then falls
// toward the input with a 0.1 s time constant at the rate it is fed.
class EnvelopeFollower
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        sampleRate = static_cast<float> (spec.sampleRate);
        releaseExp = std::exp (-1.0f / (sampleRate * releaseTime));
        releaseCoefficient = 1.0f - releaseExp;
        reset();
    }

    void reset() noexcept { envelope = 0.0f; }

    float processSample (float x) noexcept
    {
        // One NaN or infinite sample would otherwise keep the envelope NaN for
        // good (inf - inf); start over once the audio is finite again.
        if (! std::isfinite (envelope))
            envelope = 0.0f;

        const float magnitude = std::abs (x);
        const float coefficient = magnitude > envelope ? attackCoefficient : releaseCoefficient;
        envelope = (magnitude - envelope) * coefficient + envelope;
        return envelope;
    }

    static constexpr float attackCoefficient = 1.0f;
    static constexpr float releaseTime = 0.1f;

    float sampleRate = 0.0f;
    float envelope = 0.0f;
    float releaseCoefficient = 0.0f;
    float releaseExp = 0.0f;
};

} // namespace duna
