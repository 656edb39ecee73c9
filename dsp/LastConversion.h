#pragma once

#include <cstdint>
#include <cstring>

// Remembers one conversion's last input and result, so that a value arriving
// unchanged block after block (a knob at rest) is not converted again. Inputs
// are compared bit for bit, so the result is always exactly what converting
// would give.
class LastConversion
{
public:
    template <typename Convert>
    float operator() (float input, Convert&& convert) noexcept
    {
        if (! valid || bitsOf (input) != bitsOf (lastInput))
        {
            lastResult = convert (input);
            lastInput = input;
            valid = true;
        }

        return lastResult;
    }

    void invalidate() noexcept { valid = false; }

private:
    static std::uint32_t bitsOf (float value) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    float lastInput = 0.0f;
    float lastResult = 0.0f;
    bool valid = false;
};
