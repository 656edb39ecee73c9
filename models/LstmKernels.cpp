/*
 * Picks the LSTM kernel table for the running CPU and hands it to callers. A static initialiser
 * asks the CPU for its widest supported path and passes it to useSimdPath, which stores the
 * matching table and its enum value in two atomics. Later lookups are just a relaxed load, and a
 * caller may switch paths again at run time.
 */
#include "models/LstmKernels.h"

#include <atomic>

namespace duna
{
namespace
{
    const LstmKernels* kernelsFor (SimdPath path) noexcept
    {
        switch (path)
        {
           #if DUNA_X86_64
            case SimdPath::avx2:     return &lstm_kernels::avx2;
            case SimdPath::avx512:   return &lstm_kernels::avx512;
           #else
            // These builds have no wide tables, so both values leave the switch and get the
            // four-lane table.
            case SimdPath::avx2:
            case SimdPath::avx512:   break;
           #endif
            case SimdPath::fourLane: return &lstm_kernels::fourLane;
        }
        return &lstm_kernels::fourLane;
    }

    // Starts on the four-lane kernels (constant-initialised, so usable from any
    // static initialiser) and moves to the widest path while the library loads.
    std::atomic<const LstmKernels*> activeKernels { &lstm_kernels::fourLane };
    std::atomic<SimdPath> activePath { SimdPath::fourLane };

    // Must stay below both atomics: initialisation runs top to bottom, and the call stores into
    // them.
    const bool widestPathChosen = useSimdPath (widestSupportedSimdPath());
}

bool isSimdPathSupported (SimdPath path) noexcept
{
    switch (path)
    {
        case SimdPath::fourLane:
            return true;

       #if DUNA_X86_64
        case SimdPath::avx2:
            // Needed because this can run during static initialisation, perhaps before the runtime
            // has filled in its CPU data.
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx2");

        case SimdPath::avx512:
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx512f");
       #else
        case SimdPath::avx2:
        case SimdPath::avx512:
            return false;
       #endif
    }
    return false;
}

SimdPath widestSupportedSimdPath() noexcept
{
    // Widest first, since the first match wins: a CPU with both sets gets avx512, one with only
    // AVX2 gets avx2.
    for (auto path : { SimdPath::avx512, SimdPath::avx2 })
        if (isSimdPathSupported (path))
            return path;

    return SimdPath::fourLane;
}

SimdPath activeSimdPath() noexcept
{
    return activePath.load (std::memory_order_relaxed);
}

bool useSimdPath (SimdPath path) noexcept
{
    // Checked before either store, so a refused path leaves table and enum as they were.
    if (! isSimdPathSupported (path))
        return false;

    activeKernels.store (kernelsFor (path), std::memory_order_relaxed);
    activePath.store (path, std::memory_order_relaxed);
    return true;
}

const char* getSimdPathName (SimdPath path) noexcept
{
    switch (path)
    {
        case SimdPath::fourLane: return "four-lane";
        case SimdPath::avx2:     return "AVX2";
        case SimdPath::avx512:   return "AVX-512";
    }
    return "unknown";
}

const LstmKernels& activeLstmKernels() noexcept
{
    return *activeKernels.load (std::memory_order_relaxed);
}

} // namespace duna
