#pragma once

#include "dsp/ChannelView.h"
#include "dsp/EnvelopeFollower.h"
#include "dsp/NonFinite.h"
#include "dsp/RmsMeter.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace duna
{
// The output meter of one channel pair: a peak envelope and a windowed RMS per
// channel. A mono block is read as both channels.
class LevelMeter
{
public:
    // Where the readings go: atomics that the editor polls.
    struct Readings
    {
        std::atomic<float>* leftPeak = nullptr;
        std::atomic<float>* leftRms = nullptr;
        std::atomic<float>* rightPeak = nullptr;
        std::atomic<float>* rightRms = nullptr;
    };

    // Set before the first block is metered; the atomics must outlive the meter's use of them.
    void setReadings (const Readings& newReadings) noexcept { readings = newReadings; }

    static constexpr int rmsWindowMs = 300;

    // Both readings restart from silence.
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        for (auto& follower : followers)
            follower.prepare (spec);

        for (auto& meter : rmsMeters)
        {
            meter.setWindowMilliseconds (rmsWindowMs);
            meter.prepare (spec);
        }
    }

    // Each RMS reading is stored once per block. The editor polls the peaks at
    // 30 Hz and only ever sees the value a block ends with, so each peak is
    // followed sample by sample locally and published once. Every store is
    // relaxed: the readings carry no order between them, and a fenced store
    // would stall the audio thread on every block.
    //
    // One pass over each metered channel gathers its peak, its mean square and
    // whether it holds an infinite or NaN sample, which is returned: the caller
    // needs to know, and a block of a few samples costs more in passes than in
    // samples. A block's RMS is what juce::AudioBuffer::getRMSLevel gives.
    bool process (const ChannelView& block) noexcept
    {
        if (block.numChannels < 1)
            return false;

        const auto rightChannel = block.numChannels > 1 ? 1 : 0;
        const auto left = measure (followers[0], block[0], block.numSamples);
        const auto right = measure (followers[1], block[rightChannel], block.numSamples);

        rmsMeters[0].addBlockRms (left.rms);
        readings.leftRms->store (rmsMeters[0].getRms(), std::memory_order_relaxed);
        rmsMeters[1].addBlockRms (right.rms);
        readings.rightRms->store (rmsMeters[1].getRms(), std::memory_order_relaxed);

        if (block.numSamples >= 1)
        {
            readings.leftPeak->store (followers[0].envelope, std::memory_order_relaxed);
            readings.rightPeak->store (followers[1].envelope, std::memory_order_relaxed);
        }

        return left.nonFinite || right.nonFinite;
    }

private:
    struct Measure
    {
        float rms;
        bool nonFinite;
    };

    // Runs the follower on a local copy: the envelope then stays in a register
    // rather than being written back after every sample for fear the samples
    // alias it.
    static Measure measure (EnvelopeFollower& follower, const float* samples, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return { 0.0f, false };
        auto local = follower;
        double sumOfSquares = 0.0;
        std::uint32_t nonFinite = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            sumOfSquares += x * x;      // squared in float, summed in double, as getRMSLevel does
            nonFinite |= nonFiniteBit (x);
            local.processSample (x);
        }

        follower = local;

        return { static_cast<float> (std::sqrt (sumOfSquares / numSamples)), nonFinite != 0 };
    }

    std::array<EnvelopeFollower, 2> followers;
    std::array<RmsMeter, 2> rmsMeters;
    Readings readings;
};

} // namespace duna
