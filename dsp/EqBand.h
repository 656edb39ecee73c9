#pragma once

#include <vector>

// Placeholder until the equaliser band lands.
struct EqBand
{
    std::vector<float> ic1eq;
    std::vector<float> ic2eq;
};
