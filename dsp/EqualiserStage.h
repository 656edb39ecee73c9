#pragma once

#include "dsp/EqBand.h"
#include "dsp/LastConversion.h"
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

// One block's equaliser knob values, read once per block by the caller.
struct EqualiserBlockSettings
{
    float lowShelfGainDb, highBandGainDb, lowMidGainDb, highMidGainDb;
    float lowShelfSelector, highBandSelector, lowMidSelector, highMidSelector;
    float lowMidQ, highMidQ;
    float lowPassCutoff, highPassCutoff;                           // Hz
    bool lowShelfOn, highBandOn, lowMidOn, highMidOn, filtersOn;
};

// The smoothed (frequency, Q, gain) that a band's coefficients were last made
// from. Compared bit for bit, so a skipped recomputation can never differ from
// one that runs.
struct BandDesignInputs
{
    float frequency, q, gain;

    bool sameAs (const BandDesignInputs& other) const noexcept;
};

// Both channels run in step in the lanes of one vector register.
using EqLanes = juce::dsp::SIMDRegister<float>;

// What the current band and one-pole coefficients were designed from. A design
// depends on nothing but these and the sample rate, so while they stay the same
// bit for bit, from sample to sample and from block to block, it is kept.
// prepare (a new rate) and reset make the next block design afresh.
struct EqualiserDesigns
{
    std::array<BandDesignInputs, 4> bands {};
    float highPassCutoffTimesPi = 0.0f;
    float lowPassCutoffTimesPi = 0.0f;
    bool valid = false;

    // The designed coefficients spread over the lanes, made with each design,
    // so that a block of a few samples does not spread them again.
    std::array<EqBand::Kernel<EqLanes>, 4> bandKernels {};
    OnePoleFilter::Kernel<EqLanes> highPassKernel {}, lowPassKernel {};

    // The bands were designed from the smoothers' targets while no smoother
    // moved, and no target has been set since: a still block has nothing to compare.
    bool fromStillTargets = false;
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

// The equaliser: the one-pole high-pass, the four bands and the one-pole
// low-pass, with the smoothers that glide each band's gain, frequency and Q.
// Members are public for the tests that look at band and filter states.
struct EqualiserStage
{
    EqBand lowShelfBand;
    EqBand highBand;
    EqBand lowMidBand;
    EqBand highMidBand;
    OnePoleFilter highPassFilter;
    OnePoleFilter lowPassFilter;
    std::array<EqSmoother, 12> eqSmoothers;
    BandTargets bandTargets;
    EqualiserDesigns designs;

    // Low shelf, high band, low-mid and high-mid gains from decibels.
    std::array<LastConversion, 4> bandGainConversions;

    // The settings the smoothers' targets were last set from. Setting them again
    // from the same settings changes nothing, so process skips it.
    EqualiserBlockSettings targetsSetFrom {};
    bool targetsValid = false;

    // Band states cleared; the one-pole states of channels already there kept.
    // The smoothers arrive at their targets at once and glide over half a
    // second from then on. Allocates only when the channel count grows.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears every filter state; the smoothers are left as they are.
    void reset() noexcept;

    // The smoothers' next start point: the prepare after this lets every band
    // glide in from a gain (and frequency and Q) of 1.
    void glideFromUnityAfterNextPrepare() noexcept;

    // Band targets from the knob tables, then every smoother's target.
    void setTargets (const EqualiserBlockSettings& settings);

    // Sets the targets (unless the last setting of them came from the same
    // knob values), then runs one-pole high-pass, low shelf, low-mid, high-mid,
    // high band and one-pole low-pass, each where its switch is on.
    // channel1 is null for mono; with channel0 null only the targets are set.
    void process (float* channel0, float* channel1, int numSamples, const EqualiserBlockSettings& settings);
};
