#pragma once

#include "models/DenseLayer.h"
#include "models/LstmLayer.h"

namespace duna
{
// One LSTM layer and its dense output. Holds no heap memory; every member
// starts at 0, which makes an unloaded network pass its input straight through
// (all gates 0.5, cell candidate 0, so c, h and the output stay 0).
template <int numInputs>
struct LstmNetwork
{
    alignas (16) float inputs[4] {};
    DenseLayer dense;
    LstmLayer<numInputs> lstm;

    // The weights of both layers of another network; the state stays.
    void copyWeightsFrom (const LstmNetwork& other) noexcept
    {
        dense = other.dense;
        lstm.copyWeightsFrom (other.lstm);
    }

    // Runs one step on the current inputs and returns the dense output,
    // without the residual input sample.
    float step() noexcept
    {
        lstm.forward (inputs);
        return dense.evaluate (lstm.hiddenState);
    }
};

} // namespace duna
