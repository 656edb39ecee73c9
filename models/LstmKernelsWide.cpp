#include "models/Activations.h"
#include "models/LstmKernels.h"

#if DUNA_X86_64

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

// GCC 12's own AVX-512 intrinsics start from a deliberately uninitialised
// register (_mm512_undefined_ps) and then warn about it when inlined here.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wuninitialized"
 #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Kernels for AVX2 (eight lanes) and AVX-512 (sixteen lanes), chosen at run
// time. They compute several gate vectors per instruction but keep, for every
// unit, the four-lane kernel's order of operations: each recurrent sum runs
// from 0 over j = 0..39 with a separately rounded product per term, and the
// activations repeat the four-lane formula step by step. The estimate of
// 1 / sqrt is taken with vrsqrtps, whose 256-bit form is the 128-bit
// instruction applied to each half (the bit-identity test checks this on the
// machine it runs on); AVX-512's own vrsqrt14ps gives other bits and is not
// used. No function here uses a fused multiply-add: the targets do not enable
// FMA and the sources are built with -ffp-contract=off.

#define DUNA_AVX2 __attribute__ ((target ("avx2")))
#define DUNA_AVX2_INLINE __attribute__ ((target ("avx2"), always_inline)) inline
#define DUNA_AVX512 __attribute__ ((target ("avx512f")))
#define DUNA_AVX512_INLINE __attribute__ ((target ("avx512f"), always_inline)) inline

namespace duna
{
namespace
{
    constexpr int hiddenSize = 40;
    constexpr int numGates = 4;

    struct Vec8  { __m256 v; };
    struct Vec16 { __m512 v; };

    DUNA_AVX2_INLINE Vec8 splat8 (float x)              { return { _mm256_set1_ps (x) }; }
    DUNA_AVX2_INLINE Vec8 load8 (const float* p)        { return { _mm256_loadu_ps (p) }; }
    DUNA_AVX2_INLINE void store (float* p, Vec8 x)      { _mm256_storeu_ps (p, x.v); }
    DUNA_AVX2_INLINE Vec8 operator+ (Vec8 a, Vec8 b)    { return { _mm256_add_ps (a.v, b.v) }; }
    DUNA_AVX2_INLINE Vec8 operator- (Vec8 a, Vec8 b)    { return { _mm256_sub_ps (a.v, b.v) }; }
    DUNA_AVX2_INLINE Vec8 operator* (Vec8 a, Vec8 b)    { return { _mm256_mul_ps (a.v, b.v) }; }
    DUNA_AVX2_INLINE Vec8 max (Vec8 a, Vec8 b)          { return { _mm256_max_ps (a.v, b.v) }; }
    DUNA_AVX2_INLINE Vec8 min (Vec8 a, Vec8 b)          { return { _mm256_min_ps (a.v, b.v) }; }

    DUNA_AVX2_INLINE Vec8 rsqrtEstimate (Vec8 s)            { return { _mm256_rsqrt_ps (s.v) }; }

    DUNA_AVX512_INLINE Vec16 splat16 (float x)           { return { _mm512_set1_ps (x) }; }
    DUNA_AVX512_INLINE Vec16 load16 (const float* p)     { return { _mm512_loadu_ps (p) }; }
    DUNA_AVX512_INLINE void store (float* p, Vec16 x)    { _mm512_storeu_ps (p, x.v); }
    DUNA_AVX512_INLINE Vec16 operator+ (Vec16 a, Vec16 b) { return { _mm512_add_ps (a.v, b.v) }; }
    DUNA_AVX512_INLINE Vec16 operator- (Vec16 a, Vec16 b) { return { _mm512_sub_ps (a.v, b.v) }; }
    DUNA_AVX512_INLINE Vec16 operator* (Vec16 a, Vec16 b) { return { _mm512_mul_ps (a.v, b.v) }; }
    DUNA_AVX512_INLINE Vec16 max (Vec16 a, Vec16 b)      { return { _mm512_max_ps (a.v, b.v) }; }
    DUNA_AVX512_INLINE Vec16 min (Vec16 a, Vec16 b)      { return { _mm512_min_ps (a.v, b.v) }; }

    DUNA_AVX512_INLINE Vec16 rsqrtEstimate (Vec16 s)
    {
        const __m256 low = _mm256_rsqrt_ps (_mm512_castps512_ps256 (s.v));
        const __m256 high = _mm256_rsqrt_ps (_mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (s.v), 1)));
        return { _mm512_castpd_ps (_mm512_insertf64x4 (_mm512_castps_pd (_mm512_castps256_ps512 (low)),
                                                       _mm256_castps_pd (high), 1)) };
    }

    // Width-generic spellings for the code below that serves both widths.
    template <typename V> V konst (float);
    template <> DUNA_AVX2_INLINE Vec8 konst<Vec8> (float x)     { return splat8 (x); }
    template <> DUNA_AVX512_INLINE Vec16 konst<Vec16> (float x) { return splat16 (x); }

    DUNA_AVX2_INLINE Vec8 load (const float* p, Vec8)    { return load8 (p); }
    DUNA_AVX512_INLINE Vec16 load (const float* p, Vec16) { return load16 (p); }

    // The steps of activation::fastTanh and activation::fastSigmoid, written
    // once for both widths.
   #define DUNA_WIDE_ACTIVATIONS(attributes, V)                                                                      \
    attributes V fastTanh (V x)                                                                                      \
    {                                                                                                                \
        using namespace activation;                                                                                  \
        x = min (max (x, konst<V> (-argumentLimit)), konst<V> (argumentLimit));                                      \
        const V x2 = x * x;                                                                                          \
        const V q = x * (konst<V> (1.0f)                                                                             \
                         + x2 * (konst<V> (tanhC1) + x2 * (konst<V> (tanhC2) + x2 * konst<V> (tanhC3))));            \
        const V s = q * q + konst<V> (1.0f);                                                                         \
        const V r0 = rsqrtEstimate (s);                                                                              \
        const V r = (r0 * konst<V> (-0.5f)) * ((s * r0) * r0 - konst<V> (3.0f));                                     \
        return r * q;                                                                                                \
    }                                                                                                                \
                                                                                                                     \
    attributes V fastSigmoid (V x)                                                                                   \
    {                                                                                                                \
        using namespace activation;                                                                                  \
        x = min (max (x, konst<V> (-argumentLimit)), konst<V> (argumentLimit));                                      \
        const V x2 = x * x;                                                                                          \
        const V p = x * (konst<V> (0.5f)                                                                             \
                         + x2 * (konst<V> (sigmoidD1) + x2 * (konst<V> (sigmoidD2) + x2 * konst<V> (sigmoidD3))));   \
        const V s = p * p + konst<V> (1.0f);                                                                         \
        const V r0 = rsqrtEstimate (s);                                                                              \
        const V negativeR = (r0 * konst<V> (0.5f)) * ((s * r0) * r0 - konst<V> (3.0f));                              \
        return konst<V> (0.5f) - (p * konst<V> (0.5f)) * negativeR;                                                  \
    }

    DUNA_WIDE_ACTIVATIONS (DUNA_AVX2_INLINE, Vec8)
    DUNA_WIDE_ACTIVATIONS (DUNA_AVX512_INLINE, Vec16)
   #undef DUNA_WIDE_ACTIVATIONS

    // The second half of a step for the units [unit, unit + lanes): from the
    // four bare recurrent sums to the activations, the cell state and the
    // hidden state. The caller has finished every recurrent sum, so h may be
    // overwritten. Instantiated inside each kernel's own target.
   #define DUNA_FINISH_UNITS(attributes, name)                                                                       \
    template <typename V, int numInputs>                                                                             \
    attributes V name ## InputTerm (const LstmLayer<numInputs>& layer, const V (&x)[(std::size_t) numInputs],        \
                            int gate, int unit)                                                                      \
    {                                                                                                                \
        if constexpr (numInputs == 1)                                                                                \
        {                                                                                                            \
            return load (layer.inputWeights[gate][0] + unit, V {}) * x[0];                                           \
        }                                                                                                            \
        else                                                                                                         \
        {                                                                                                            \
            V term = konst<V> (0.0f);                                                                                \
            for (int k = 0; k < numInputs; ++k)                                                                      \
                term = term + load (layer.inputWeights[gate][k] + unit, V {}) * x[k];                                \
            return term;                                                                                             \
        }                                                                                                            \
    }                                                                                                                \
                                                                                                                     \
    template <typename V, int numInputs>                                                                             \
    attributes void name (LstmLayer<numInputs>& layer, const V (&x)[(std::size_t) numInputs],                        \
                          const V (&sum)[numGates], int unit)                                                        \
    {                                                                                                                \
        using Layer = LstmLayer<numInputs>;                                                                          \
        V activations[3];                                                                                            \
        for (int gate : { Layer::forgetGate, Layer::inputGate, Layer::outputGate })                                  \
        {                                                                                                            \
            activations[gate] = fastSigmoid ((sum[gate] + load (layer.biases[gate] + unit, V {}))                    \
                                             + name ## InputTerm (layer, x, gate, unit));                            \
            store (layer.gateValues[gate] + unit, activations[gate]);                                                \
        }                                                                                                            \
                                                                                                                     \
        const int cell = Layer::cellGate;                                                                            \
        store (layer.gateValues[cell] + unit, sum[cell]);                                                            \
        const V input = name ## InputTerm (layer, x, cell, unit);                                                    \
        if constexpr (numInputs > 1)                                                                                 \
            store (layer.inputProjection + unit, input);                                                             \
                                                                                                                     \
        const V candidate = fastTanh ((sum[cell] + load (layer.biases[cell] + unit, V {})) + input);                 \
        const V c = (candidate * activations[Layer::inputGate])                                                      \
                    + (activations[Layer::forgetGate] * load (layer.cellState + unit, V {}));                        \
        store (layer.cellState + unit, c);                                                                           \
        store (layer.hiddenState + unit, fastTanh (c) * activations[Layer::outputGate]);                             \
    }

    DUNA_FINISH_UNITS (DUNA_AVX2_INLINE, finishUnitsAvx2)
    DUNA_FINISH_UNITS (DUNA_AVX512_INLINE, finishUnitsAvx512)
   #undef DUNA_FINISH_UNITS

    //==============================================================================
    // Two passes of two gates each (ten eight-lane accumulators fit the sixteen
    // registers); the first pass parks its sums in gateValues.
    template <int numInputs>
    DUNA_AVX2 void forwardAvx2 (LstmLayer<numInputs>& layer, const float (&inputs)[4]) noexcept
    {
        constexpr int numVectors = hiddenSize / 8;
        Vec8 sum[numGates][numVectors];

        for (int firstGate : { 0, 2 })
        {
            for (int g = firstGate; g < firstGate + 2; ++g)
                for (auto& s : sum[g])
                    s = splat8 (0.0f);

            for (int j = 0; j < hiddenSize; ++j)
            {
                const Vec8 h = splat8 (layer.hiddenState[j]);

                for (int g = firstGate; g < firstGate + 2; ++g)
                {
                    const float* row = layer.recurrentWeights[g][j];
                    for (int v = 0; v < numVectors; ++v)
                        sum[g][v] = sum[g][v] + load8 (row + 8 * v) * h;
                }
            }

            if (firstGate == 0)
                for (int g = 0; g < 2; ++g)
                    for (int v = 0; v < numVectors; ++v)
                        store (layer.gateValues[g] + 8 * v, sum[g][v]);
        }

        Vec8 x[(std::size_t) numInputs];
        for (int k = 0; k < numInputs; ++k)
            x[k] = splat8 (inputs[k]);

        for (int v = 0; v < numVectors; ++v)
        {
            const Vec8 sums[numGates] = { load8 (layer.gateValues[0] + 8 * v), load8 (layer.gateValues[1] + 8 * v),
                                          sum[2][v], sum[3][v] };
            finishUnitsAvx2 (layer, x, sums, 8 * v);
        }
    }

    //==============================================================================
    // All four gates in one pass: per gate two sixteen-lane accumulators for
    // units 0..31 and one eight-lane accumulator for units 32..39, which stay
    // in registers through the activations.
    template <int numInputs>
    DUNA_AVX512 void forwardAvx512 (LstmLayer<numInputs>& layer, const float (&inputs)[4]) noexcept
    {
        Vec16 sumLow[numGates], sumHigh[numGates];
        Vec8 sumTail[numGates];

        for (int g = 0; g < numGates; ++g)
        {
            sumLow[g] = splat16 (0.0f);
            sumHigh[g] = splat16 (0.0f);
            sumTail[g] = splat8 (0.0f);
        }

        for (int j = 0; j < hiddenSize; ++j)
        {
            const Vec16 h = splat16 (layer.hiddenState[j]);
            const Vec8 h8 = splat8 (layer.hiddenState[j]);

            for (int g = 0; g < numGates; ++g)
            {
                const float* row = layer.recurrentWeights[g][j];
                sumLow[g] = sumLow[g] + load16 (row) * h;
                sumHigh[g] = sumHigh[g] + load16 (row + 16) * h;
                sumTail[g] = sumTail[g] + load8 (row + 32) * h8;
            }
        }

        Vec16 x16[(std::size_t) numInputs];
        Vec8 x8[(std::size_t) numInputs];
        for (int k = 0; k < numInputs; ++k)
        {
            x16[k] = splat16 (inputs[k]);
            x8[k] = splat8 (inputs[k]);
        }

        finishUnitsAvx512 (layer, x16, sumLow, 0);
        finishUnitsAvx512 (layer, x16, sumHigh, 16);
        finishUnitsAvx512 (layer, x8, sumTail, 32);
    }
}

//==============================================================================
// Block kernels of the one-input network on the gate-major weights. The target
// regions give every function below, templates and lambdas included, the
// instruction set of its kernel.
#define DUNA_BLOCK_INLINE __attribute__ ((always_inline)) inline

// What the block loop asks of a vector type, in the width-generic spellings
// above; h is kept as it is, broadcast straight from memory.
#define DUNA_WIDE_BLOCK_HOOKS(Vector, width)                                                  \
    using V = Vector;                                                                         \
    constexpr int lanes = width;                                                              \
                                                                                              \
    DUNA_BLOCK_INLINE V vsplat (float x)            { return konst<V> (x); }                  \
    DUNA_BLOCK_INLINE V vload (const float* p)      { return load (p, V {}); }                \
    DUNA_BLOCK_INLINE void vstore (float* p, V x)   { store (p, x); }                         \
    DUNA_BLOCK_INLINE V vmin (V a, V b)             { return min (a, b); }                    \
    DUNA_BLOCK_INLINE V vmax (V a, V b)             { return max (a, b); }                    \
    DUNA_BLOCK_INLINE V vrsqrt (V x)                { return rsqrtEstimate (x); }             \
                                                                                              \
    constexpr int hBufferSize = 48;                                                           \
    DUNA_BLOCK_INLINE V broadcastH (const float* hBuffer, int j)    { return vsplat (hBuffer[j]); } \
    DUNA_BLOCK_INLINE void storeH (float* hBuffer, int unit, V h)   { vstore (hBuffer + unit, h); }

// Clang ignores GCC's target pragma; its own attribute pragma gives every
// function of the region, lambdas included, the same target.
#if defined (__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target ("avx2")
#endif
namespace
{
namespace avx2_block
{
    DUNA_WIDE_BLOCK_HOOKS (Vec8, 8)

   #include "models/LstmBlockKernelBody.h"

    // Two passes, of 24 units (twelve accumulators) and of 16.
    LstmBlockRun process (LstmNetwork<1>& network, const float* input, float* output, int numSamples,
                          bool stopAtFixedPoint) noexcept
    {
        return processBlock (network, input, output, numSamples, stopAtFixedPoint,
                      [] (LstmLayer<1>& layer, const float* hOld, float* hNew, float* c, V x)
                      {
                          updateUnits<0, 24> (layer, hOld, hNew, c, x);
                          updateUnits<24, 40> (layer, hOld, hNew, c, x);
                      });
    }
}
}
#if defined (__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#if defined (__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx512f"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target ("avx512f")
#endif
namespace
{
namespace avx512_block
{
    DUNA_WIDE_BLOCK_HOOKS (Vec16, 16)

   #include "models/LstmBlockKernelBody.h"

    DUNA_BLOCK_INLINE Vec8 lowHalf (Vec16 x)        { return { _mm512_castps512_ps256 (x.v) }; }
    DUNA_BLOCK_INLINE Vec8 highHalf (Vec16 x)       { return { _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (x.v), 1)) }; }

    // Lanes 8..15 moved to lanes 0..7 (and kept in 8..15).
    DUNA_BLOCK_INLINE V upperHalfDown (V x)         { return { _mm512_shuffle_f32x4 (x.v, x.v, _MM_SHUFFLE (3, 2, 3, 2)) }; }

    // Sixteen lanes of two values: low in lanes 0..7, high in lanes 8..15.
    DUNA_BLOCK_INLINE V halves (float low, float high)
    {
        return { _mm512_set_ps (high, high, high, high, high, high, high, high, low, low, low, low, low, low, low, low) };
    }

    // The gate vectors of a step (see step): 0..8 take one function each,
    // the cell candidate's in 3 and 7; 9 takes the logistic function in lanes
    // 0..7 (output of units 32..39) and fastTanh in lanes 8..15 (their cell
    // candidate).
    struct GateKinds
    {
        static constexpr int mixed = 9;

        DUNA_BLOCK_INLINE V constant (int i, float sigmoidValue, float tanhValue) const
        {
            return i == mixed ? halves (sigmoidValue, tanhValue)
                              : vsplat (i < 8 && isCellCandidate (i) ? tanhValue : sigmoidValue);
        }

        DUNA_BLOCK_INLINE V select (int i, V sigmoidResult, V tanhResult) const
        {
            return i == mixed ? V { _mm512_mask_blend_ps (0xff00, sigmoidResult.v, tanhResult.v) }
                              : i < 8 && isCellCandidate (i) ? tanhResult : sigmoidResult;
        }
    };

    // One step in one pass: eight accumulators for units 0..31 and two for
    // units 32..39, whose block of eight is one vector for forget and input
    // and one for output and cell candidate. Lanes 8..15 of the vectors that
    // carry units 32..39 in lanes 0..7 hold bounded values of no use; hNew and
    // c have room for them behind unit 39.
    DUNA_BLOCK_INLINE void step (LstmLayer<1>& layer, const float* hOld, float* hNew, float* c, V x)
    {
        using Layer = LstmLayer<1>;
        constexpr int lastUnit = 32;
        constexpr int forgetInput = Layer::gateMajorOffset (Layer::forgetGate, lastUnit);
        constexpr int outputCell = Layer::gateMajorOffset (Layer::outputGate, lastUnit);
        static_assert (Layer::gateMajorOffset (Layer::inputGate, lastUnit) == forgetInput + 8
                       && Layer::gateMajorOffset (Layer::cellGate, lastUnit) == outputCell + 8);

        const auto& weights = layer.gateMajor;
        V sum[2][4];
        for (auto& chunk : sum)
            for (auto& s : chunk)
                s = vsplat (0.0f);
        V sumForgetInput = vsplat (0.0f), sumOutputCell = vsplat (0.0f);

        for (int j = 0; j < Layer::hiddenSize; ++j)
        {
            const V h = vsplat (hOld[j]);
            const float* row = weights.recurrent[j];

            for (int k = 0; k < 2; ++k)
                for (int g = 0; g < 4; ++g)
                    sum[k][g] = sum[k][g] + vload (row + 64 * k + 16 * g) * h;

            sumForgetInput = sumForgetInput + vload (row + forgetInput) * h;
            sumOutputCell = sumOutputCell + vload (row + outputCell) * h;
        }

        // Gate vectors 0..7: forget, input, output and candidate of units
        // 0..15, then of units 16..31; 8: forget and input of units 32..39;
        // 9: their output (lanes 0..7) and candidate (lanes 8..15).
        constexpr int tailForgetInput = 8, tailOutputCell = 9;
        V gate[10];
        const auto preActivation = [&] (V bareSum, int at)
        {
            return (bareSum + vload (weights.bias + at)) + vload (weights.input + at) * x;
        };

        for (int k = 0; k < 2; ++k)
            for (int g = 0; g < 4; ++g)
                gate[4 * k + g] = preActivation (sum[k][g], 64 * k + 16 * g);

        gate[tailForgetInput] = preActivation (sumForgetInput, forgetInput);
        gate[tailOutputCell] = preActivation (sumOutputCell, outputCell);

        activate (gate, GateKinds {});

        auto& gateValues = layer.gateValues;
        V cell[3], output[3];
        for (int k = 0; k < 2; ++k)
        {
            const int unit = 16 * k;
            const V forget = gate[4 * k + Layer::forgetGate], input = gate[4 * k + Layer::inputGate];
            output[k] = gate[4 * k + Layer::outputGate];

            vstore (gateValues[Layer::forgetGate] + unit, forget);
            vstore (gateValues[Layer::inputGate] + unit, input);
            vstore (gateValues[Layer::outputGate] + unit, output[k]);
            vstore (gateValues[Layer::cellGate] + unit, sum[k][Layer::cellGate]);

            cell[k] = (gate[4 * k + Layer::cellGate] * input) + (forget * vload (c + unit));
            vstore (c + unit, cell[k]);
        }

        {
            const V forget = gate[tailForgetInput], input = upperHalfDown (gate[tailForgetInput]);
            const V candidate = upperHalfDown (gate[tailOutputCell]);
            output[2] = gate[tailOutputCell];

            store (gateValues[Layer::forgetGate] + lastUnit, lowHalf (forget));
            store (gateValues[Layer::inputGate] + lastUnit, lowHalf (input));
            store (gateValues[Layer::outputGate] + lastUnit, lowHalf (output[2]));
            store (gateValues[Layer::cellGate] + lastUnit, highHalf (sumOutputCell));

            cell[2] = (candidate * input) + (forget * vload (c + lastUnit));
            vstore (c + lastUnit, cell[2]);
        }

        activate (cell, wholeVectors (allTanh));

        for (int k = 0; k < 3; ++k)
            vstore (hNew + 16 * k, cell[k] * output[k]);
    }

    LstmBlockRun process (LstmNetwork<1>& network, const float* input, float* output, int numSamples,
                          bool stopAtFixedPoint) noexcept
    {
        return processBlock (network, input, output, numSamples, stopAtFixedPoint,
                      [] (LstmLayer<1>& layer, const float* hOld, float* hNew, float* c, V x)
                      {
                          step (layer, hOld, hNew, c, x);
                      });
    }
}
}
#if defined (__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

const LstmKernels lstm_kernels::avx2 { &forwardAvx2<1>, &forwardAvx2<2>, &forwardAvx2<3>, &avx2_block::process };
const LstmKernels lstm_kernels::avx512 { &forwardAvx512<1>, &forwardAvx512<2>, &forwardAvx512<3>, &avx512_block::process };

} // namespace duna

#endif
