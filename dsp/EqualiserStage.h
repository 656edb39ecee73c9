#pragma once

#include "dsp/EqBand.h"
#include "dsp/OnePoleFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

using EqSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// The equaliser's frequencies and gain-dependent Q values as the knobs last set
// them; they persist between blocks because a frequency choice that matches no
// table entry keeps the previous one.
struct BandTargets
{
    float lowShelfFrequency = 0.0f;
    float lowShelfQ = 0.1f;
    float highBandFrequency = 0.0f;
    float highBandQ = 0.1f;
    float lowMidFrequency = 0.0f;
    float highMidFrequency = 0.0f;
};

// One block's parameter values, read once per block by the caller.
struct EqualiserBlockSettings
{
    float lowShelfGainDb, highBandGainDb, lowMidGainDb, highMidGainDb;
    float lowShelfGain, highBandGain, lowMidGain, highMidGain;     // powf (10, dB / 20)
    float lowShelfSelector, highBandSelector, lowMidSelector, highMidSelector;
    float lowMidQ, highMidQ;
    float lowPassCutoff, highPassCutoff;                           // Hz
    bool lowShelfOn, highBandOn, lowMidOn, highMidOn, filtersOn;
};

// Smoother slots: each band's gain, frequency and Q glide over half a second.
namespace EqSmootherIndex
{
enum : size_t
{
    highBandGain = 0, lowShelfGain = 1,
    highBandFrequency = 2, lowShelfFrequency = 3,
    highBandQ = 4, lowShelfQ = 5,
    highMidGain = 6, lowMidGain = 7,
    highMidFrequency = 8, lowMidFrequency = 9,
    highMidQ = 10, lowMidQ = 11
};
} // namespace EqSmootherIndex

// A non-owning view of the processor's equaliser members, made for each block.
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

    // Band targets from the knob tables, then every smoother's target.
    void setTargets (const EqualiserBlockSettings& settings);

    // One-pole high-pass, low shelf, low-mid, high-mid, high band, one-pole
    // low-pass, each where its switch is on. channel1 is null for mono.
    void process (float* channel0, float* channel1, int numSamples, const EqualiserBlockSettings& settings);
};
