#include "models/Activations.h"
#include "models/LstmKernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#if defined(__GNUC__)
 #define DUNA_BLOCK_INLINE __attribute__ ((always_inline)) inline
#else
 #define DUNA_BLOCK_INLINE inline
#endif

namespace duna
{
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

// The block kernel: passes of twelve units (twelve accumulators and the
// broadcast h fill the sixteen registers); the activations of one pass overlap
// the sums of the next, and the last pass is the shortest, so the next step's
// first rows can start while it finishes.
namespace four_lane_block
{
    using V = Float4;
    constexpr int lanes = 4;

    DUNA_BLOCK_INLINE V vsplat (float x) noexcept               { return V (x); }
    DUNA_BLOCK_INLINE V vload (const float* p) noexcept         { return V::load (p); }
    DUNA_BLOCK_INLINE void vstore (float* p, V x) noexcept      { x.store (p); }
    DUNA_BLOCK_INLINE V vmin (V a, V b) noexcept                { return min4 (a, b); }
    DUNA_BLOCK_INLINE V vmax (V a, V b) noexcept                { return max4 (a, b); }
    DUNA_BLOCK_INLINE V vrsqrt (V x) noexcept                   { return rsqrtEstimate (x); }

    // Four lanes have no broadcast from memory, so each new h is also kept
    // spread over four lanes, behind h itself: one spread per unit and step
    // instead of one per unit and pass.
    constexpr int spreadAt = 48;
    constexpr int hBufferSize = spreadAt + 4 * 40;

    DUNA_BLOCK_INLINE V broadcastH (const float* hBuffer, int j) noexcept   { return V::load (hBuffer + spreadAt + 4 * j); }

    DUNA_BLOCK_INLINE void storeH (float* hBuffer, int unit, V h) noexcept
    {
        h.store (hBuffer + unit);
        for (int lane = 0; lane < 4; ++lane)
            V (hBuffer[unit + lane]).store (hBuffer + spreadAt + 4 * (unit + lane));
    }

   #include "models/LstmBlockKernelBody.h"

    LstmBlockRun process (LstmNetwork<1>& network, const float* input, float* output, int numSamples,
                          bool stopAtFixedPoint) noexcept
    {
        return processBlock (network, input, output, numSamples, stopAtFixedPoint,
                      [] (LstmLayer<1>& layer, const float* hOld, float* hNew, float* c, V x)
                      {
                          updateUnits<0, 12> (layer, hOld, hNew, c, x);
                          updateUnits<12, 24> (layer, hOld, hNew, c, x);
                          updateUnits<24, 36> (layer, hOld, hNew, c, x);
                          updateUnits<36, 40> (layer, hOld, hNew, c, x);
                      });
    }
}

const LstmKernels lstm_kernels::fourLane { &forwardFourLane<1>, &forwardFourLane<2>, &forwardFourLane<3>,
                                           &four_lane_block::process };

} // namespace duna
