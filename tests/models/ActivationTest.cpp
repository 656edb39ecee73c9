/*
 * Measures the vectorised fastTanh and fastSigmoid against the double-precision standard library
 * and pins the properties that an error bound alone would miss: exact zeros, odd symmetry,
 * coefficient bits and saturation. Scalars pass through applyTo, which wraps them in a vector, and
 * the accuracy and symmetry tests share one sweep of arguments. Only the accuracy test runs both
 * vector types; tanhOf and sigmoidOf use Float4.
 */
#include <gtest/gtest.h>

#include "models/Activations.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace duna;

namespace
{
    // Puts x in all four lanes and reads back lane 0. The arrays are aligned to 16 bytes, as
    // aligned four-float loads and stores require.
    template <typename V>
    float applyTo (float x, V (*function) (V))
    {
        alignas (16) float lanes[4] = { x, x, x, x };
        alignas (16) float result[4];
        function (V::load (lanes)).store (result);
        return result[0];
    }

    float tanhOf (float x)     { return applyTo<Float4> (x, &activation::fastTanh<Float4>); }
    float sigmoidOf (float x)  { return applyTo<Float4> (x, &activation::fastSigmoid<Float4>); }

    // Comparing bits tells -0 from +0, which == on floats does not; memcpy reads them without
    // breaking the aliasing rules.
    std::uint32_t bitsOf (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    // Dense near 0, where the functions bend, then geometrically out to 1000.
    std::vector<float> argumentsBelow1000()
    {
        std::vector<float> xs;
        // The step is 2^-10, which floats add exactly up to 12, so this gives 12288 evenly spaced
        // values with no drift.
        for (float x = 0.0f; x < 12.0f; x += 0.0009765625f)
            xs.push_back (x);
        for (float x = 12.0f; x < 1000.0f; x *= 1.001f)
            xs.push_back (x);
        xs.push_back (std::nextafter (1000.0f, 0.0f));

        // The count is fixed before the loop because the loop grows the vector it reads. The
        // mirrored half includes -0.
        const auto positive = xs.size();
        for (size_t i = 0; i < positive; ++i)
            xs.push_back (-xs[i]);
        return xs;
    }

    template <typename V>
    void expectAccuracy (const char* label)
    {
        // The references are computed in double so that their own rounding is negligible beside
        // the bounds. Near x = -1000 the exponential overflows to infinity and the logistic
        // reference becomes exactly 0.
        double worstTanh = 0.0, worstSigmoid = 0.0;

        for (float x : argumentsBelow1000())
        {
            worstTanh = std::max (worstTanh, std::abs ((double) applyTo<V> (x, &activation::fastTanh<V>) - std::tanh ((double) x)));
            worstSigmoid = std::max (worstSigmoid, std::abs ((double) applyTo<V> (x, &activation::fastSigmoid<V>)
                                                             - 1.0 / (1.0 + std::exp (-(double) x))));
        }

        EXPECT_LE (worstTanh, 1.4e-5) << label;
        EXPECT_LE (worstSigmoid, 7e-6) << label;
    }
}

TEST (Activations, StayWithinTheirBoundsOfTanhAndTheLogisticBelow1000)
{
    expectAccuracy<Float4> ("processor's estimate");
    expectAccuracy<PortableFloat4> ("portable estimate");
}

TEST (Activations, ExactAtZeroAndOddSymmetric)
{
    EXPECT_EQ (bitsOf (tanhOf (0.0f)), bitsOf (0.0f));
    EXPECT_EQ (sigmoidOf (0.0f), 0.5f);

    // The sweep includes 0, so tanh of -0 has to be -0.
    for (float x : argumentsBelow1000())
        ASSERT_EQ (bitsOf (tanhOf (-x)), bitsOf (-tanhOf (x))) << x;
}

TEST (Activations, KnownValuesAtOne)
{
    EXPECT_NEAR (tanhOf (1.0f), 0.76159, 5e-6);
    EXPECT_NEAR (sigmoidOf (1.0f), 0.73106, 5e-6);
}

TEST (Activations, ConstantsHaveTheirExactBits)
{
    const struct { float value; std::uint32_t bits; } cases[] = {
        { activation::tanhC1, 0x3E2AC5BD }, { activation::tanhC2, 0x3C060DCB }, { activation::tanhC3, 0x397EF6F7 },
        { activation::sigmoidD1, 0x3CAACE64 }, { activation::sigmoidD2, 0x3985C8F1 }, { activation::sigmoidD3, 0x36000C1D },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bitsOf (c.value), c.bits) << c.value;
}

// Unclamped, the squared polynomial overflows beyond about 1856 (tanh) and
// 3710 (logistic) and the result is NaN.
TEST (Activations, HugeArgumentsSaturateInsteadOfGivingNaN)
{
    const float inf = std::numeric_limits<float>::infinity();

    // The values lie on both sides of 1856 and 3710. Each must equal the result at 1000 exactly,
    // which holds only if the argument is limited before the polynomial is squared.
    for (float x : { 1000.0f, 1856.0f, 1900.0f, 3710.0f, 4000.0f, 1.0e6f, 3.4e38f, inf })
    {
        EXPECT_EQ (tanhOf (x), tanhOf (1000.0f)) << x;
        EXPECT_EQ (tanhOf (-x), tanhOf (-1000.0f)) << x;
        EXPECT_EQ (sigmoidOf (x), sigmoidOf (1000.0f)) << x;
        EXPECT_EQ (sigmoidOf (-x), sigmoidOf (-1000.0f)) << x;
    }

    EXPECT_NEAR (tanhOf (1000.0f), 1.0, 1.4e-5);
    EXPECT_NEAR (sigmoidOf (-1000.0f), 0.0, 7e-6);
}

TEST (Activations, PortableRsqrtEstimateIsWithinTheNewtonStepsReach)
{
    double worst = 0.0;
    // An exact estimate times sqrt (s) is 1, so the distance from 1 is the relative error.
    for (float s = 1.0f; s < 1.0e35f; s *= 1.0001f)
        worst = std::max (worst, std::abs ((double) portableRsqrtEstimate (s) * std::sqrt ((double) s) - 1.0));

    EXPECT_LE (worst, 1.5 / 4096.0);
}
