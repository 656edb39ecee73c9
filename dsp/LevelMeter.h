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

    // Each RMS reading is stored once per block, each peak after every sample.
    void process (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, Readings readings) noexcept
    {
        if (numChannels < 1)
            return;

        const auto rightChannel = numChannels > 1 ? 1 : 0;

        rmsMeters[0].addBlockRms (buffer.getRMSLevel (0, 0, numSamples));
        readings.leftRms.store (rmsMeters[0].getRms());
        rmsMeters[1].addBlockRms (buffer.getRMSLevel (rightChannel, 0, numSamples));
        readings.rightRms.store (rmsMeters[1].getRms());

        const auto* left = buffer.getReadPointer (0);
        const auto* right = buffer.getReadPointer (rightChannel);

        for (int i = 0; i < numSamples; ++i)
        {
            readings.leftPeak.store (followers[0].processSample (left[i]));
            readings.rightPeak.store (followers[1].processSample (right[i]));
        }
    }

private:
    std::array<EnvelopeFollower, 2> followers;
    std::array<RmsMeter, 2> rmsMeters;
};
