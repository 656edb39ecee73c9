#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/EqBand.h"
#include "dsp/OnePoleFilter.h"

#include <array>

// Placeholder until the equaliser stage lands: the agreed interface, with the
// smoothers advancing per sample and the audio passing through.
using EqSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

struct BandTargets
{
    float lowShelfFrequency = 0.0f;
    float lowShelfQ = 0.1f;
    float highBandFrequency = 0.0f;
    float highBandQ = 0.1f;
    float lowMidFrequency = 0.0f;
    float highMidFrequency = 0.0f;
};

struct EqualiserBlockSettings
{
    float lowShelfGainDb, highBandGainDb, lowMidGainDb, highMidGainDb;
    float lowShelfGain, highBandGain, lowMidGain, highMidGain;
    float lowShelfSelector, highBandSelector, lowMidSelector, highMidSelector;
    float lowMidQ, highMidQ;
    float lowPassCutoff, highPassCutoff;
    bool lowShelfOn, highBandOn, lowMidOn, highMidOn, filtersOn;
};

struct EqualiserStage
{
    EqBand& lowShelfBand;
    EqBand& highBand;
    EqBand& lowMidBand;
    EqBand& highMidBand;
    OnePoleFilter& highPassFilter;
    OnePoleFilter& lowPassFilter;
    std::array<EqSmoother, 12>& smoothers;
    BandTargets& targets;

    void setTargets (const EqualiserBlockSettings& s)
    {
        const float values[12] = { s.highBandGain, s.lowShelfGain, targets.highBandFrequency, targets.lowShelfFrequency,
                                   targets.highBandQ, targets.lowShelfQ, s.highMidGain, s.lowMidGain,
                                   targets.highMidFrequency, targets.lowMidFrequency, s.highMidQ, s.lowMidQ };
        for (size_t i = 0; i < 12; ++i)
            smoothers[i].setTargetValue (values[i]);
    }

    void process (float*, float*, int numSamples, const EqualiserBlockSettings&)
    {
        for (int i = 0; i < numSamples; ++i)
            for (auto& smoother : smoothers)
                smoother.getNextValue();
    }
};
