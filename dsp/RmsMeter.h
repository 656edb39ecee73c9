#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace duna
{
// Moving power average over a window of whole blocks: each block contributes
// its mean square, the reading is the root of the mean of the window.
//
// The window's sum is kept running, so a block costs the same however many
// entries the window holds (thousands with very short host blocks). It is kept
// in double precision with compensated addition, and formed afresh from the
// ring once a lap and whenever a non-finite entry leaves the window.
class RmsMeter
{
public:
    // The window length is counted in blocks of the prepared maximum size, so
    // shorter blocks than that make the window cover less time.
    void setWindowMilliseconds (int newWindowMs) noexcept { windowMs = newWindowMs; }
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        prepare ((float) spec.sampleRate, (float) spec.maximumBlockSize, windowMs);
    }

    void prepare (float sampleRate, float blockSize, int newWindowMs)
    {
        windowMs = newWindowMs;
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
        runningSum = 0.0;
        compensation = 0.0;
    }

    void addBlockRms (float blockRms) noexcept
    {
        if (ring.empty())
            return;

        const float meanSquare = blockRms * blockRms;
        const float leaving = ring[writeIndex];

        ring[writeIndex] = meanSquare;

        if (++writeIndex == ring.size())
            writeIndex = 0;

        if (writeIndex == 0 || ! std::isfinite (leaving))
        {
            sumOfRing();
        }
        else
        {
            accumulate (static_cast<double> (meanSquare));
            accumulate (-static_cast<double> (leaving));
        }
    }

    float getRms() const noexcept
    {
        if (ring.empty())
            return 0.0f;

        // A sum that rounding took just below zero reads as silence; a NaN
        // stays a NaN, as the window it came from holds one.
        const double sum = runningSum + compensation;
        float total = 0.0f;

        if (sum > static_cast<double> (std::numeric_limits<float>::max()))
            total = std::numeric_limits<float>::infinity();
        else if (! (sum < 0.0))
            total = static_cast<float> (sum);

        return std::sqrt (total / static_cast<float> (ring.size()));
    }

    std::size_t writeIndex = 0;
    std::vector<float> ring;

private:
    int windowMs = 0;
    // Compensated (Neumaier) addition: what rounding drops from the running sum
    // is collected apart, so a loud window that has left leaves no residue
    // behind the quiet one that follows.
    void accumulate (double value) noexcept
    {
        const double total = runningSum + value;

        // An infinite or NaN sum stays as it is until the entry leaves.
        if (std::isfinite (total))
        {
            if (std::abs (runningSum) >= std::abs (value))
                compensation += (runningSum - total) + value;
            else
                compensation += (value - total) + runningSum;
        }

        runningSum = total;
    }

    void sumOfRing() noexcept
    {
        runningSum = 0.0;
        compensation = 0.0;

        for (const auto meanSquare : ring)
            accumulate (static_cast<double> (meanSquare));
    }

    double runningSum = 0.0;
    double compensation = 0.0;
};

} // namespace duna
