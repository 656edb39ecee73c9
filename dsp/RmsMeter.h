#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// Placeholder until the RMS meter lands.
class RmsMeter
{
public:
    std::size_t writeIndex = 0;
    std::vector<float> ring;

    void prepare (float sampleRate, float blockSize, int windowMs)
    {
        const auto n = blockSize > 0.0f ? (std::size_t) ((float) windowMs * sampleRate / (blockSize * 1000.0f)) : 0;
        ring.assign (n, 0.0f);
        writeIndex = 0;
    }

    void addBlockRms (float blockRms)
    {
        if (ring.empty())
            return;
        ring[writeIndex] = blockRms * blockRms;
        writeIndex = (writeIndex + 1) % ring.size();
    }

    float getRms() const
    {
        if (ring.empty())
            return 0.0f;
        float sum = 0.0f;
        for (auto v : ring)
            sum += v;
        return std::sqrt (sum / (float) ring.size());
    }
};
