#pragma once

#include "models/Float4.h"

#include <cstdint>

#if DUNA_X86_64
 #include <xmmintrin.h>
#endif

namespace duna
{
    // The control bits of the floating-point unit (rounding, flushing of
    // denormals), without the flags that arithmetic sets as it goes.
    inline std::intptr_t floatingPointMode() noexcept
    {
       #if DUNA_X86_64
        return (std::intptr_t) (_mm_getcsr() & ~0x3fu);
       #elif defined (__aarch64__)
        std::uint64_t control;
        asm volatile ("mrs %0, fpcr" : "=r" (control));
        return (std::intptr_t) control;
       #else
        return 0;
       #endif
    }

    // Whether results are rounded to nearest. Only then does a sum of +0 and -0
    // (or a difference of two +0) give +0; rounding toward minus infinity gives -0.
    inline bool roundsToNearest() noexcept
    {
       #if DUNA_X86_64
        return (floatingPointMode() & 0x6000) == 0;
       #elif defined (__aarch64__)
        return (floatingPointMode() & (3 << 22)) == 0;
       #else
        return false;
       #endif
    }
}
