#pragma once

#include <cmath>

// Peak envelope of a meter: jumps to any louder input at once, then falls
// toward the input with a 0.1 s time constant at the rate it is fed.
class EnvelopeFollower
{
public:
    explicit EnvelopeFollower (float newSampleRate)
        : sampleRate (newSampleRate)
    {
        setReleaseCoefficients();
    }

    void prepare (float newSampleRate)
    {
        sampleRate = newSampleRate;
        envelope = 0.0f;
        attackCoefficient = 1.0f;
        setReleaseCoefficients();
    }

    float processSample (float x) noexcept
    {
        // One NaN or infinite sample would otherwise keep the envelope NaN for
        // good (inf - inf); start over once the audio is finite again.
        if (! std::isfinite (envelope))
            envelope = 0.0f;

        const float magnitude = std::abs (x);
        lastInput = magnitude;
        const float coefficient = magnitude > envelope ? attackCoefficient : releaseCoefficient;
        currentCoefficient = coefficient;
        envelope = (magnitude - envelope) * coefficient + envelope;
        return envelope;
    }

    float sampleRate = 0.0f;
    float lastInput = 0.0f;
    float envelope = 0.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 0.0f;
    float currentCoefficient = 0.0f;
    float releaseExp = 0.0f;
    float releaseTime = 0.1f;

private:
    void setReleaseCoefficients() noexcept
    {
        releaseExp = std::exp (-1.0f / (sampleRate * releaseTime));
        releaseCoefficient = 1.0f - releaseExp;
    }
};
