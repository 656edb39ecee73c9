#pragma once

#include <algorithm>
#include <vector>

// Placeholder until the one-pole filter lands.
struct OnePoleFilter
{
    float inverseSampleRate = 0.0f;
    std::vector<float> state;

    void prepare (double sampleRate, int numChannels)
    {
        inverseSampleRate = (float) (1.0 / sampleRate);
        state.resize ((size_t) numChannels, 0.0f);
    }

    void reset() { std::fill (state.begin(), state.end(), 0.0f); }
};
