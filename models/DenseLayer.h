#pragma once

#include "models/Float4.h"

namespace duna
{
// The output layer: 40 hidden values to one value.
struct DenseLayer
{
    static constexpr int numInputs = 40;

    alignas (16) float bias[4] {};    // lane 0 is the output bias, the rest stay 0
    alignas (16) float weights[numInputs] {};

    // Four lane-wise partial sums, then a fixed pairing, so the result does not
    // depend on which kernel computed the hidden state.
    float evaluate (const float* hiddenState) const noexcept
    {
        Float4 sum (0.0f);
        for (int v = 0; v < numInputs / 4; ++v)
            sum = sum + Float4::load (weights + 4 * v) * Float4::load (hiddenState + 4 * v);

        alignas (16) float lanes[4];
        sum.store (lanes);
        return ((lanes[1] + lanes[3]) + (lanes[0] + lanes[2])) + bias[0];
    }
};

} // namespace duna
