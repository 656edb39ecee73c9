#pragma once

#include "host/StandInHost.h"
#include "plugin/PluginProcessor.h"

#include "support/AudioCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace duna::chaintest
{
// Reaches into the drive stage where a test changes what no setting can: it
// loads test networks into the current models, or disturbs the dry
// oversampler's state. Everything else is read through the stages' queries.
struct ProcessorTestAccess
{
    static DriveStage& drive (GuipluginAudioProcessor& processor) { return processor.drive; }

    static DriveModel& currentModel (DriveStage& stage, int channel)
    {
        return channel == 0 ? *stage.currentLeftModel : *stage.currentRightModel;
    }

    static juce::dsp::Oversampling<float>& dryOversampler (DriveStage& stage) { return *stage.dryOversampler; }
};

using Host = host::StandInHost;

// Sets the drive type, the Drive knob and Ultra Mode, the settings a drive test varies.
inline void setDrive (Host& host, int driveType, float drive, bool ultra)
{
    host.setParameter ("driveTypeKnob", (float) driveType);
    host.setParameter ("driveKnob", drive);
    host.setParameter ("ultraButton", ultra ? 1.0f : 0.0f);
}

inline GuipluginAudioProcessor& processorOf (Host& host) { return host.getProcessorAs<GuipluginAudioProcessor>(); }
inline const DriveStage& driveOf (const GuipluginAudioProcessor& processor) { return processor.getDriveStage(); }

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

} // namespace duna::chaintest
