#include "models/Activations.h"
#include "models/LstmKernels.h"

#if DUNA_X86_64

#include <immintrin.h>

// Kernels for AVX2 (eight lanes) and AVX-512 (sixteen lanes), chosen at run
// time. They compute several gate vectors per instruction but keep, for every
// unit, the four-lane kernel's order of operations: each recurrent sum runs
// from 0 over j = 0..39 with a separately rounded product per term, and the
// activations repeat the four-lane formula step by step. The wide
// reciprocal-square-root instructions (vrsqrtps on 256 bits, vrsqrt14ps) give
// other bits than the 128-bit one, so the estimate is always taken with the
// 128-bit instruction on four-lane chunks. No function here uses a fused
// multiply-add: the targets do not enable FMA and the sources are built with
// -ffp-contract=off.

#define DUNA_AVX2 __attribute__ ((target ("avx2")))
#define DUNA_AVX2_INLINE __attribute__ ((target ("avx2"), always_inline)) inline
#define DUNA_AVX512 __attribute__ ((target ("avx512f")))

namespace
{
    constexpr int hiddenSize = 40;
    constexpr int numGates = 4;

    struct Vec8
    {
        __m256 v;
    };

    DUNA_AVX2_INLINE Vec8 splat (float x)                { return { _mm256_set1_ps (x) }; }
    DUNA_AVX2_INLINE Vec8 load8 (const float* p)         { return { _mm256_loadu_ps (p) }; }
    DUNA_AVX2_INLINE void store8 (float* p, Vec8 x)      { _mm256_storeu_ps (p, x.v); }
    DUNA_AVX2_INLINE Vec8 operator+ (Vec8 a, Vec8 b)     { return { _mm256_add_ps (a.v, b.v) }; }
    DUNA_AVX2_INLINE Vec8 operator- (Vec8 a, Vec8 b)     { return { _mm256_sub_ps (a.v, b.v) }; }
    DUNA_AVX2_INLINE Vec8 operator* (Vec8 a, Vec8 b)     { return { _mm256_mul_ps (a.v, b.v) }; }

    DUNA_AVX2_INLINE Vec8 clampArgument (Vec8 x)
    {
        return { _mm256_min_ps (_mm256_max_ps (x.v, _mm256_set1_ps (-activation::argumentLimit)),
                                _mm256_set1_ps (activation::argumentLimit)) };
    }

    DUNA_AVX2_INLINE Vec8 rsqrtEstimate (Vec8 s)
    {
        const __m128 low = _mm_rsqrt_ps (_mm256_castps256_ps128 (s.v));
        const __m128 high = _mm_rsqrt_ps (_mm256_extractf128_ps (s.v, 1));
        return { _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1) };
    }

    // The same steps as activation::fastTanh and activation::fastSigmoid.
    DUNA_AVX2_INLINE Vec8 fastTanh8 (Vec8 x)
    {
        using namespace activation;
        x = clampArgument (x);
        const Vec8 x2 = x * x;
        const Vec8 q = x * (splat (1.0f) + x2 * (splat (tanhC1) + x2 * (splat (tanhC2) + x2 * splat (tanhC3))));
        const Vec8 s = q * q + splat (1.0f);
        const Vec8 r0 = rsqrtEstimate (s);
        const Vec8 r = (r0 * splat (-0.5f)) * ((s * r0) * r0 - splat (3.0f));
        return r * q;
    }

    DUNA_AVX2_INLINE Vec8 fastSigmoid8 (Vec8 x)
    {
        using namespace activation;
        x = clampArgument (x);
        const Vec8 x2 = x * x;
        const Vec8 p = x * (splat (0.5f) + x2 * (splat (sigmoidD1) + x2 * (splat (sigmoidD2) + x2 * splat (sigmoidD3))));
        const Vec8 s = p * p + splat (1.0f);
        const Vec8 r0 = rsqrtEstimate (s);
        const Vec8 negativeR = (r0 * splat (0.5f)) * ((s * r0) * r0 - splat (3.0f));
        return splat (0.5f) - (p * splat (0.5f)) * negativeR;
    }

    template <int numInputs>
    DUNA_AVX2_INLINE Vec8 inputTerm8 (const LstmLayer<numInputs>& layer, const Vec8 (&x)[(std::size_t) numInputs], int gate, int unit)
    {
        if constexpr (numInputs == 1)
        {
            return load8 (layer.inputWeights[gate][0] + unit) * x[0];
        }
        else
        {
            Vec8 projection = splat (0.0f);
            for (int k = 0; k < numInputs; ++k)
                projection = projection + load8 (layer.inputWeights[gate][k] + unit) * x[k];
            return projection;
        }
    }

    // Turns the bare recurrent sums that the caller left in gateValues into
    // the step's activations, cell state and hidden state for units
    // [unit, unit + 8).
    template <int numInputs>
    DUNA_AVX2_INLINE void finishUnits (LstmLayer<numInputs>& layer, const Vec8 (&x)[(std::size_t) numInputs], int unit)
    {
        using Layer = LstmLayer<numInputs>;
        Vec8 activations[3];

        for (int gate : { Layer::forgetGate, Layer::inputGate, Layer::outputGate })
        {
            const Vec8 preActivation = (load8 (layer.gateValues[gate] + unit) + load8 (layer.biases[gate] + unit))
                                       + inputTerm8 (layer, x, gate, unit);
            activations[gate] = fastSigmoid8 (preActivation);
            store8 (layer.gateValues[gate] + unit, activations[gate]);
        }

        const Vec8 input = inputTerm8 (layer, x, Layer::cellGate, unit);
        if constexpr (numInputs > 1)
            store8 (layer.inputProjection + unit, input);

        const Vec8 candidate = fastTanh8 ((load8 (layer.gateValues[Layer::cellGate] + unit)
                                           + load8 (layer.biases[Layer::cellGate] + unit)) + input);
        const Vec8 c = (candidate * activations[Layer::inputGate])
                       + (activations[Layer::forgetGate] * load8 (layer.cellState + unit));
        store8 (layer.cellState + unit, c);
        store8 (layer.hiddenState + unit, fastTanh8 (c) * activations[Layer::outputGate]);
    }

    template <int numInputs>
    DUNA_AVX2_INLINE void broadcastInputs (const float (&inputs)[4], Vec8 (&x)[(std::size_t) numInputs])
    {
        for (int k = 0; k < numInputs; ++k)
            x[k] = splat (inputs[k]);
    }

    //==============================================================================
    // Two passes of two gates each: ten eight-lane accumulators per pass fit
    // the sixteen registers.
    template <int numInputs>
    DUNA_AVX2 void forwardAvx2 (LstmLayer<numInputs>& layer, const float (&inputs)[4]) noexcept
    {
        for (int firstGate : { 0, 2 })
        {
            Vec8 sum[2][hiddenSize / 8];
            for (auto& gateSums : sum)
                for (auto& s : gateSums)
                    s = splat (0.0f);

            for (int j = 0; j < hiddenSize; ++j)
            {
                const Vec8 h = splat (layer.hiddenState[j]);

                for (int g = 0; g < 2; ++g)
                {
                    const float* row = layer.recurrentWeights[firstGate + g][j];
                    for (int v = 0; v < hiddenSize / 8; ++v)
                        sum[g][v] = sum[g][v] + load8 (row + 8 * v) * h;
                }
            }

            for (int g = 0; g < 2; ++g)
                for (int v = 0; v < hiddenSize / 8; ++v)
                    store8 (layer.gateValues[firstGate + g] + 8 * v, sum[g][v]);
        }

        Vec8 x[(std::size_t) numInputs];
        broadcastInputs<numInputs> (inputs, x);

        for (int unit = 0; unit < hiddenSize; unit += 8)
            finishUnits (layer, x, unit);
    }

    //==============================================================================
    // All four gates in one pass: per gate two sixteen-lane accumulators for
    // units 0..31 and one eight-lane accumulator for units 32..39.
    template <int numInputs>
    DUNA_AVX512 void forwardAvx512 (LstmLayer<numInputs>& layer, const float (&inputs)[4]) noexcept
    {
        __m512 sumLow[numGates], sumHigh[numGates];
        __m256 sumTail[numGates];

        for (int g = 0; g < numGates; ++g)
        {
            sumLow[g] = _mm512_setzero_ps();
            sumHigh[g] = _mm512_setzero_ps();
            sumTail[g] = _mm256_setzero_ps();
        }

        for (int j = 0; j < hiddenSize; ++j)
        {
            const __m512 h = _mm512_set1_ps (layer.hiddenState[j]);
            const __m256 h8 = _mm256_set1_ps (layer.hiddenState[j]);

            for (int g = 0; g < numGates; ++g)
            {
                const float* row = layer.recurrentWeights[g][j];
                sumLow[g] = _mm512_add_ps (sumLow[g], _mm512_mul_ps (_mm512_loadu_ps (row), h));
                sumHigh[g] = _mm512_add_ps (sumHigh[g], _mm512_mul_ps (_mm512_loadu_ps (row + 16), h));
                sumTail[g] = _mm256_add_ps (sumTail[g], _mm256_mul_ps (_mm256_loadu_ps (row + 32), h8));
            }
        }

        for (int g = 0; g < numGates; ++g)
        {
            _mm512_storeu_ps (layer.gateValues[g], sumLow[g]);
            _mm512_storeu_ps (layer.gateValues[g] + 16, sumHigh[g]);
            _mm256_storeu_ps (layer.gateValues[g] + 32, sumTail[g]);
        }

        Vec8 x[(std::size_t) numInputs];
        broadcastInputs<numInputs> (inputs, x);

        for (int unit = 0; unit < hiddenSize; unit += 8)
            finishUnits (layer, x, unit);
    }
}

const LstmKernels lstm_kernels::avx2 { &forwardAvx2<1>, &forwardAvx2<2>, &forwardAvx2<3> };
const LstmKernels lstm_kernels::avx512 { &forwardAvx512<1>, &forwardAvx512<2>, &forwardAvx512<3> };

#endif
