#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace duna
{
// Remembers one conversion's last inputs and result, so that values arriving
// unchanged block after block (knobs at rest) are not converted again. Inputs
// are compared bit for bit, so the result is always exactly what converting
// would give.
template <std::size_t numInputs>
class LastConversionOf
{
public:
    // convert (inputs...), or its last result when the inputs are the last ones.
    template <typename Convert, typename... Inputs>
    float of (Convert&& convert, Inputs... inputs) noexcept
    {
        static_assert (sizeof...(Inputs) == numInputs);
        const std::array<float, numInputs> now { inputs... };

        if (! valid || std::memcmp (now.data(), lastInputs.data(), sizeof (now)) != 0)
        {
            lastResult = convert (inputs...);
            lastInputs = now;
            valid = true;
        }

        return lastResult;
    }

    template <typename Convert>
    float operator() (float input, Convert&& convert) noexcept
    {
        return of (convert, input);
    }

    void invalidate() noexcept { valid = false; }

private:
    std::array<float, numInputs> lastInputs {};
    float lastResult = 0.0f;
    bool valid = false;
};

using LastConversion = LastConversionOf<1>;

} // namespace duna
