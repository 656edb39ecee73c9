#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
 #include <emmintrin.h>
 #define DUNA_X86_64 1
#else
 #define DUNA_X86_64 0
#endif

namespace duna
{
// Four floats processed together: the unit of every loop in the drive network.
// On x86-64 it is an SSE register; elsewhere four plain floats with the same
// per-lane arithmetic, so both forms give the same results apart from the
// reciprocal-square-root estimate.

// An estimate of 1 / sqrt (s) from the exponent trick plus two Newton steps:
// relative error below 5e-6, which is far inside what the activations need
// (1.5 * 2^-12), and the same bits on every processor.
inline float portableRsqrtEstimate (float s) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &s, sizeof (bits));
    bits = 0x5f375a86u - (bits >> 1);
    float y;
    std::memcpy (&y, &bits, sizeof (y));

    const float halfS = 0.5f * s;
    y = y * (1.5f - (halfS * y) * y);
    y = y * (1.5f - (halfS * y) * y);
    return y;
}

struct PortableFloat4
{
    float lane[4];

    PortableFloat4() noexcept = default;
    PortableFloat4 (float value) noexcept : lane { value, value, value, value } {}

    static PortableFloat4 load (const float* p) noexcept
    {
        PortableFloat4 r;
        for (int i = 0; i < 4; ++i)
            r.lane[i] = p[i];
        return r;
    }

    void store (float* p) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[i] = lane[i];
    }

    template <typename Op>
    static PortableFloat4 map (PortableFloat4 a, PortableFloat4 b, Op op) noexcept
    {
        PortableFloat4 r;
        for (int i = 0; i < 4; ++i)
            r.lane[i] = op (a.lane[i], b.lane[i]);
        return r;
    }
};

inline PortableFloat4 operator+ (PortableFloat4 a, PortableFloat4 b) noexcept { return PortableFloat4::map (a, b, [] (float x, float y) { return x + y; }); }
inline PortableFloat4 operator- (PortableFloat4 a, PortableFloat4 b) noexcept { return PortableFloat4::map (a, b, [] (float x, float y) { return x - y; }); }
inline PortableFloat4 operator* (PortableFloat4 a, PortableFloat4 b) noexcept { return PortableFloat4::map (a, b, [] (float x, float y) { return x * y; }); }

// Same operand rules as SSE's maxps/minps: an unordered comparison yields b.
inline PortableFloat4 max4 (PortableFloat4 a, PortableFloat4 b) noexcept { return PortableFloat4::map (a, b, [] (float x, float y) { return x > y ? x : y; }); }
inline PortableFloat4 min4 (PortableFloat4 a, PortableFloat4 b) noexcept { return PortableFloat4::map (a, b, [] (float x, float y) { return x < y ? x : y; }); }

inline PortableFloat4 rsqrtEstimate (PortableFloat4 s) noexcept
{
    PortableFloat4 r;
    for (int i = 0; i < 4; ++i)
        r.lane[i] = portableRsqrtEstimate (s.lane[i]);
    return r;
}

#if DUNA_X86_64
struct SseFloat4
{
    __m128 v;

    SseFloat4() noexcept = default;
    SseFloat4 (__m128 value) noexcept : v (value) {}
    SseFloat4 (float value) noexcept : v (_mm_set1_ps (value)) {}

    static SseFloat4 load (const float* p) noexcept   { return _mm_load_ps (p); }
    void store (float* p) const noexcept              { _mm_store_ps (p, v); }
};

inline SseFloat4 operator+ (SseFloat4 a, SseFloat4 b) noexcept { return _mm_add_ps (a.v, b.v); }
inline SseFloat4 operator- (SseFloat4 a, SseFloat4 b) noexcept { return _mm_sub_ps (a.v, b.v); }
inline SseFloat4 operator* (SseFloat4 a, SseFloat4 b) noexcept { return _mm_mul_ps (a.v, b.v); }
inline SseFloat4 max4 (SseFloat4 a, SseFloat4 b) noexcept      { return _mm_max_ps (a.v, b.v); }
inline SseFloat4 min4 (SseFloat4 a, SseFloat4 b) noexcept      { return _mm_min_ps (a.v, b.v); }
inline SseFloat4 rsqrtEstimate (SseFloat4 s) noexcept          { return _mm_rsqrt_ps (s.v); }

using Float4 = SseFloat4;
#else
using Float4 = PortableFloat4;
#endif

} // namespace duna
