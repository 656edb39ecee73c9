#include "models/Activations.h"
#include "models/LstmKernels.h"

// The reference kernel: one gate at a time, ten four-lane accumulators per gate.
namespace
{
    template <int numInputs>
    using Layer = LstmLayer<numInputs>;

    constexpr int hiddenSize = 40;
    constexpr int numVectors = hiddenSize / 4;

    template <int numInputs>
    inline void recurrentSum (const Layer<numInputs>& layer, int gate, Float4 (&sum)[numVectors]) noexcept
    {
        for (auto& s : sum)
            s = Float4 (0.0f);

        for (int j = 0; j < hiddenSize; ++j)
        {
            const Float4 h (layer.hiddenState[j]);
            const float* row = layer.recurrentWeights[gate][j];

            for (int v = 0; v < numVectors; ++v)
                sum[v] = sum[v] + Float4::load (row + 4 * v) * h;
        }
    }

    template <int numInputs>
    inline Float4 inputTerm (const Layer<numInputs>& layer, const Float4 (&x)[(std::size_t) numInputs], int gate, int v) noexcept
    {
        if constexpr (numInputs == 1)
        {
            return Float4::load (layer.inputWeights[gate][0] + 4 * v) * x[0];
        }
        else
        {
            Float4 projection (0.0f);
            for (int k = 0; k < numInputs; ++k)
                projection = projection + Float4::load (layer.inputWeights[gate][k] + 4 * v) * x[k];
            return projection;
        }
    }

    template <int numInputs>
    void forwardFourLane (Layer<numInputs>& layer, const float (&inputs)[4]) noexcept
    {
        Float4 x[(std::size_t) numInputs];
        for (int k = 0; k < numInputs; ++k)
            x[k] = Float4 (inputs[k]);

        Float4 sum[numVectors];

        for (int gate : { Layer<numInputs>::forgetGate, Layer<numInputs>::inputGate, Layer<numInputs>::outputGate })
        {
            recurrentSum (layer, gate, sum);

            for (int v = 0; v < numVectors; ++v)
            {
                const Float4 preActivation = (sum[v] + Float4::load (layer.biases[gate] + 4 * v)) + inputTerm (layer, x, gate, v);
                fastSigmoid (preActivation).store (layer.gateValues[gate] + 4 * v);
            }
        }

        constexpr int cell = Layer<numInputs>::cellGate;
        recurrentSum (layer, cell, sum);

        // The recurrent sums are complete, so h may now be overwritten unit by unit.
        // Each stage runs over all ten vectors before the next, so the ten
        // independent chains overlap instead of waiting on one another.
        Float4 c[numVectors];
        for (int v = 0; v < numVectors; ++v)
        {
            sum[v].store (layer.gateValues[cell] + 4 * v);

            const Float4 input = inputTerm (layer, x, cell, v);
            if constexpr (numInputs > 1)
                input.store (layer.inputProjection + 4 * v);

            c[v] = fastTanh ((sum[v] + Float4::load (layer.biases[cell] + 4 * v)) + input);
        }

        for (int v = 0; v < numVectors; ++v)
        {
            const Float4 forget = Float4::load (layer.gateValues[Layer<numInputs>::forgetGate] + 4 * v);
            const Float4 in = Float4::load (layer.gateValues[Layer<numInputs>::inputGate] + 4 * v);
            c[v] = (c[v] * in) + (forget * Float4::load (layer.cellState + 4 * v));
            c[v].store (layer.cellState + 4 * v);
        }

        for (int v = 0; v < numVectors; ++v)
        {
            const Float4 out = Float4::load (layer.gateValues[Layer<numInputs>::outputGate] + 4 * v);
            (fastTanh (c[v]) * out).store (layer.hiddenState + 4 * v);
        }
    }
}

const LstmKernels lstm_kernels::fourLane { &forwardFourLane<1>, &forwardFourLane<2>, &forwardFourLane<3> };
