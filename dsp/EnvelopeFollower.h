#pragma once

#include <cmath>

// Placeholder until the envelope follower lands.
class EnvelopeFollower
{
public:
    explicit EnvelopeFollower (float sampleRate) { prepare (sampleRate); }

    void prepare (float sampleRate)
    {
        releaseExp = std::exp (-1.0f / (sampleRate * 0.1f));
        envelope = 0.0f;
    }

    float processSample (float x)
    {
        const auto a = std::abs (x);
        envelope = a > envelope ? a : (a - envelope) * (1.0f - releaseExp) + envelope;
        return envelope;
    }

private:
    float envelope = 0.0f;
    float releaseExp = 0.0f;
};
