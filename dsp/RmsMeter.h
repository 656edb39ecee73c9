#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// Moving power average over a window of whole blocks: each block contributes
// its mean square, the reading is the root of the mean of the window.
class RmsMeter
{
public:
    // The window length is counted in blocks of the prepared maximum size, so
    // shorter blocks than that make the window cover less time.
    void prepare (float sampleRate, float blockSize, int windowMs)
    {
        std::size_t entries = 0;

        // Without a positive block size there is no window to count; a window
        // shorter than one block leaves the ring empty as well.
        if (blockSize > 0.0f)
        {
            const float blocks = static_cast<float> (windowMs) * sampleRate / (blockSize * 1000.0f);

            if (blocks >= 1.0f && std::isfinite (blocks))
                entries = static_cast<std::size_t> (blocks);
        }

        ring.assign (entries, 0.0f);
        writeIndex = 0;
    }

    void addBlockRms (float blockRms) noexcept
    {
        if (ring.empty())
            return;

        ring[writeIndex] = blockRms * blockRms;
        writeIndex = (writeIndex + 1) % ring.size();
    }

    float getRms() const noexcept
    {
        if (ring.empty())
            return 0.0f;

        float sum = 0.0f;
        for (const auto meanSquare : ring)
            sum += meanSquare;

        return std::sqrt (sum / static_cast<float> (ring.size()));
    }

    std::size_t writeIndex = 0;
    std::vector<float> ring;
};
