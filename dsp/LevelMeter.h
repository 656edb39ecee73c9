#pragma once

#include "dsp/EnvelopeFollower.h"
#include "dsp/RmsMeter.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

// The output meter of one channel pair: a peak envelope and a windowed RMS per
// channel. A mono block is read as both channels.
class LevelMeter
{
public:
    // Where the readings go: atomics that the editor polls.
    struct Readings
    {
        std::atomic<float>& leftPeak;
        std::atomic<float>& leftRms;
        std::atomic<float>& rightPeak;
        std::atomic<float>& rightRms;
    };

    static constexpr int rmsWindowMs = 300;

    // Both readings restart from silence.
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        for (auto& follower : followers)
            follower.prepare (spec);

        for (auto& meter : rmsMeters)
            meter.prepare ((float) spec.sampleRate, (float) spec.maximumBlockSize, rmsWindowMs);
    }

    // Each RMS reading is stored once per block. The editor polls the peaks at
    // 30 Hz and only ever sees the value a block ends with, so each peak is
    // followed sample by sample locally and published once. Every store is
    // relaxed: the readings carry no order between them, and a fenced store
    // would stall the audio thread on every block.
    void process (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, Readings readings) noexcept
    {
        if (numChannels < 1)
            return;

        const auto rightChannel = numChannels > 1 ? 1 : 0;

        rmsMeters[0].addBlockRms (buffer.getRMSLevel (0, 0, numSamples));
        readings.leftRms.store (rmsMeters[0].getRms(), std::memory_order_relaxed);
        rmsMeters[1].addBlockRms (buffer.getRMSLevel (rightChannel, 0, numSamples));
        readings.rightRms.store (rmsMeters[1].getRms(), std::memory_order_relaxed);

        if (numSamples < 1)
            return;

        readings.leftPeak.store (followPeak (followers[0], buffer.getReadPointer (0), numSamples), std::memory_order_relaxed);
        readings.rightPeak.store (followPeak (followers[1], buffer.getReadPointer (rightChannel), numSamples),
                                  std::memory_order_relaxed);
    }

private:
    // Runs on a local copy: the envelope then stays in a register rather than
    // being written back after every sample for fear the samples alias it.
    static float followPeak (EnvelopeFollower& follower, const float* samples, int numSamples) noexcept
    {
        auto local = follower;

        for (int i = 0; i < numSamples; ++i)
            local.processSample (samples[i]);

        follower = local;
        return local.envelope;
    }

    std::array<EnvelopeFollower, 2> followers;
    std::array<RmsMeter, 2> rmsMeters;
};
