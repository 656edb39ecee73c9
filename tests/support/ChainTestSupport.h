#pragma once

#include "host/StandInHost.h"
#include "plugin/PluginProcessor.h"

#include "support/AudioCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

// Reads and writes the processor's private chain state for the tests.
struct ProcessorTestAccess
{
    using P = GuipluginAudioProcessor;

    static int slotOf (const P& p, const DriveModel* model, bool left)
    {
        if (model == nullptr)
            return -1;
        const auto& bank = left ? p.drive.leftModels : p.drive.rightModels;
        return (int) (model - bank.data());
    }

    static int currentLeftSlot (const P& p) { return slotOf (p, p.drive.currentLeftModel, true); }
    static int currentRightSlot (const P& p) { return slotOf (p, p.drive.currentRightModel, false); }
    static int pendingLeftSlot (const P& p) { return slotOf (p, p.drive.pendingLeftModel, true); }
    static int pendingRightSlot (const P& p) { return slotOf (p, p.drive.pendingRightModel, false); }
    static bool modelSelected (const P& p) { return p.drive.modelSelected; }
    static bool modelIsConditioned (const P& p) { return p.drive.modelIsConditioned; }
    static int oversamplingFactor (const P& p) { return p.drive.oversamplingFactor; }
    static size_t oversamplingRatio (const P& p) { return p.drive.oversampler->getOversamplingFactor(); }
    static size_t dryOversamplingRatio (const P& p) { return p.drive.dryOversampler->getOversamplingFactor(); }
    static juce::dsp::Oversampling<float>& dryOversampler (P& p) { return *p.drive.dryOversampler; }
    static int ultraLatency (const P& p) { return p.drive.getUltraLatency(); }
    static const EqualiserStage& equaliser (const P& p) { return p.equaliser; }
    static const juce::Array<float>& ultrasonicCoefficients (const P& p) { return p.ultrasonicFilter.coefficients->coefficients; }
    static float makeupGainLinear (const P& p) { return p.makeupGain.getGainLinear(); }
    static DriveModel& currentModel (DriveStage& stage, bool left) { return left ? *stage.currentLeftModel : *stage.currentRightModel; }
};

namespace chaintest
{

using Host = duna::host::StandInHost;

inline GuipluginAudioProcessor& processorOf (Host& host) { return host.getProcessorAs<GuipluginAudioProcessor>(); }

// Sets a parameter by ID to a plain value on a processor outside a host.
inline void setParameter (GuipluginAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline void prepare (GuipluginAudioProcessor& processor, double rate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

// A signal that is never silent for long: two sines and a little noise, the
// same for every call with the same seed and start.
inline void fillSignal (juce::AudioBuffer<float>& buffer, double rate, int64_t start, int seed = 1)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        juce::Random random (seed * 7919 + channel * 104729 + start);
        const auto f1 = 220.0 * (1 + channel + seed % 3);
        const auto f2 = 3100.0 + 700.0 * channel;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = (double) (start + i) / rate;
            buffer.setSample (channel, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * f1 * t)
                                                   + 0.2 * std::sin (juce::MathConstants<double>::twoPi * f2 * t)
                                                   + 0.05 * (random.nextFloat() - 0.5f)));
        }
    }
}

// Runs blocks of the signal through the host until the start-up fade and the
// gain glides are over (0.5 s plus the twelve-block fade).
inline int64_t settle (Host& host, int blockSize = 1024, int64_t start = 0)
{
    const auto blocks = (int) std::ceil (0.6 * host.getSampleRate() / blockSize) + 14;
    juce::AudioBuffer<float> buffer (host.getNumChannels(), blockSize);

    for (int b = 0; b < blocks; ++b)
    {
        fillSignal (buffer, host.getSampleRate(), start);
        host.process (buffer);
        start += blockSize;
    }

    return start;
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;
    return true;
}

inline double rms (const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getRMSLevel (channel, 0, buffer.getNumSamples());
}

} // namespace chaintest
