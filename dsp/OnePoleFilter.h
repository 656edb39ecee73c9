#pragma once

#include <vector>

// Placeholder until the one-pole filter lands.
struct OnePoleFilter
{
    std::vector<float> state;
};
