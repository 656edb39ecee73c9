#pragma once

#include "models/LstmKernels.h"

#include <cstring>
#include <vector>

// Switching the kernels' vector width for a scope, and bit-for-bit comparison.
namespace duna::model_fixtures
{
    class ScopedSimdPath
    {
    public:
        explicit ScopedSimdPath (SimdPath path) : previous (activeSimdPath()) { ok = useSimdPath (path); }
        ~ScopedSimdPath() { useSimdPath (previous); }
        bool ok = false;

    private:
        SimdPath previous;
    };

    inline std::vector<SimdPath> supportedPaths()
    {
        std::vector<SimdPath> paths;
        for (auto path : { SimdPath::fourLane, SimdPath::avx2, SimdPath::avx512 })
            if (isSimdPathSupported (path))
                paths.push_back (path);
        return paths;
    }

    // Bit for bit, NaNs included; also for empty blocks, whose data() may be null.
    inline bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
    }
}
