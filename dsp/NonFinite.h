#pragma once

#include <cstdint>
#include <cstring>

namespace duna
{
// 1 when x is infinite or NaN, else 0. Looks at the exponent bits only, so a
// loop that ORs it over its samples vectorises and needs no branch.
inline std::uint32_t nonFiniteBit (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (std::uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
}
} // namespace duna
