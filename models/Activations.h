#pragma once

#include "models/Float4.h"

namespace duna
{
// Rational-polynomial tanh and logistic functions: one reciprocal-square-root
// estimate and one Newton step instead of exponentials or divisions. Every
// operation below is one rounded single-precision step in a fixed order, so the
// wide kernels can repeat it lane for lane and stay bit-identical.
namespace activation
{
    constexpr float tanhC1 = 0.16676994f;       // 0x3E2AC5BD
    constexpr float tanhC2 = 0.008181999f;      // 0x3C060DCB
    constexpr float tanhC3 = 0.00024315329f;    // 0x397EF6F7
    constexpr float sigmoidD1 = 0.020850368f;   // 0x3CAACE64
    constexpr float sigmoidD2 = 0.0002551745f;  // 0x3985C8F1
    constexpr float sigmoidD3 = 1.9080537e-6f;  // 0x36000C1D

    // Beyond about 1856 (tanh) and 3710 (logistic) the squared polynomial
    // overflows and the formulas give NaN, which would then live in the cell
    // state for good. Both functions are flat to float precision long before
    // this bound.
    constexpr float argumentLimit = 1000.0f;

    template <typename V>
    inline V clampArgument (V x) noexcept
    {
        return min4 (max4 (x, V (-argumentLimit)), V (argumentLimit));
    }

    template <typename V>
    inline V fastTanh (V x) noexcept
    {
        x = clampArgument (x);
        const V x2 = x * x;
        const V q = x * (V (1.0f) + x2 * (V (tanhC1) + x2 * (V (tanhC2) + x2 * V (tanhC3))));
        const V s = q * q + V (1.0f);
        const V r0 = rsqrtEstimate (s);
        const V r = (r0 * V (-0.5f)) * ((s * r0) * r0 - V (3.0f));
        return r * q;
    }

    template <typename V>
    inline V fastSigmoid (V x) noexcept
    {
        x = clampArgument (x);
        const V x2 = x * x;
        const V p = x * (V (0.5f) + x2 * (V (sigmoidD1) + x2 * (V (sigmoidD2) + x2 * V (sigmoidD3))));
        const V s = p * p + V (1.0f);
        const V r0 = rsqrtEstimate (s);
        const V negativeR = (r0 * V (0.5f)) * ((s * r0) * r0 - V (3.0f));
        return V (0.5f) - (p * V (0.5f)) * negativeR;
    }
}

inline Float4 fastTanh (Float4 x) noexcept     { return activation::fastTanh (x); }
inline Float4 fastSigmoid (Float4 x) noexcept  { return activation::fastSigmoid (x); }

} // namespace duna
