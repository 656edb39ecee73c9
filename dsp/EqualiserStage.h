#pragma once

#include "dsp/ChannelView.h"
#include "dsp/EqBand.h"
#include "dsp/EqualiserTables.h"
#include "dsp/LastConversion.h"
#include "dsp/OnePoleFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace duna
{
using EqSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// One band's knob values for a block.
struct EqualiserBandSettings
{
    float gainDb = 0.0f;
    float selector = 0.0f;   // the frequency knob's position
    float q = 0.0f;          // the mid bands' Q knob; the other two bands take their Q from the gain
    bool on = false;
};

// One block's equaliser knob values, read once per block by the caller.
struct EqualiserBlockSettings
{
    std::array<EqualiserBandSettings, numEqualiserBands> bands {};   // by duna::EqualiserBand
    float lowPassCutoff = 0.0f, highPassCutoff = 0.0f;                     // Hz
    bool filtersOn = false;                                                // the one-pole pair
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

// The equaliser: the one-pole high-pass, the four bands in the order of
// duna::EqualiserBand and the one-pole low-pass. Each band glides its gain,
// frequency and Q over half a second.
class EqualiserStage
{
public:
    // Band states cleared; the one-pole states of channels already there kept.
    // The smoothers arrive at their targets at once and glide over half a
    // second from then on. Allocates only when the channel count grows.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears every filter state; the smoothers are left as they are.
    void reset() noexcept;

    // The smoothers' next start point: the prepare after this lets every band
    // glide in from a gain (and frequency and Q) of 1.
    void glideFromUnityAfterNextPrepare() noexcept;

    // Band frequencies and Q values from the knob tables, then every smoother's target.
    void setTargets (const EqualiserBlockSettings& settings);

    // The knob values the next blocks run with.
    void setSettings (const EqualiserBlockSettings& newSettings) noexcept { blockSettings = newSettings; }

    // Sets the targets (unless the last setting of them came from the same
    // knob values), then runs the one-pole high-pass, the bands and the
    // one-pole low-pass, each where its switch is on, over the first one or two
    // channels. With no channel only the targets are set.
    void process (const ChannelView& block);

    //==============================================================================
    // What the stage holds, for tests and measurements.
    enum class Glide { gain, frequency, q };

    const EqBand& band (EqualiserBand which) const noexcept { return bands[which].filter; }
    const EqSmoother& smoother (EqualiserBand which, Glide glide) const noexcept;
    const OnePoleFilter& highPassFilter() const noexcept { return highPass; }
    const OnePoleFilter& lowPassFilter() const noexcept { return lowPass; }

    // The frequency and Q the band's knobs last chose. They stay while a knob
    // names no table position, so they persist between blocks.
    float chosenFrequency (EqualiserBand which) const noexcept { return bands[which].chosenFrequency; }
    float chosenQ (EqualiserBand which) const noexcept { return bands[which].chosenQ; }

    bool isGliding() const noexcept;

private:
    struct Band
    {
        EqBand filter;
        EqSmoother gain, frequency, q;

        // Until a knob first chooses: 0 Hz, and Q 0.1 for the two bands whose
        // Q follows the gain.
        float chosenFrequency = 0.0f;
        float chosenQ = 0.1f;
        LastConversion gainConversion;

        // What the filter's coefficients were last designed from, and those
        // coefficients spread over the lanes, so that a block of a few samples
        // does not spread them again.
        BandDesignInputs designedFrom {};
        EqBand::Kernel<EqLanes> kernel {};

        BandDesignInputs nextGlideStep() noexcept;
    };

    struct LaneFilters;
    void runWhileGliding (float* channel0, float* channel1, int numSamples, const EqualiserBlockSettings& settings);
    void runWhileStill (float* channel0, float* channel1, int numSamples, const EqualiserBlockSettings& settings);
    void designBand (size_t index, const BandDesignInputs& inputs) noexcept;
    void designBandsFromNextGlideStep() noexcept;

    EqualiserBlockSettings blockSettings {};
    std::array<Band, numEqualiserBands> bands;
    OnePoleFilter highPass, lowPass;

    // A design depends on nothing but its inputs and the sample rate, so while
    // they stay the same bit for bit, from sample to sample and from block to
    // block, it is kept. prepare (a new rate) and reset make the next block
    // design afresh.
    bool designsValid = false;
    float highPassCutoffTimesPi = 0.0f, lowPassCutoffTimesPi = 0.0f;
    OnePoleFilter::Kernel<EqLanes> highPassKernel {}, lowPassKernel {};

    // The bands were designed from the smoothers' targets while no smoother
    // moved, and no target has been set since: a still block has nothing to compare.
    bool designedFromStillTargets = false;

    // The settings the smoothers' targets were last set from. Setting them again
    // from the same settings changes nothing, so process skips it.
    EqualiserBlockSettings targetsSetFrom {};
    bool targetsValid = false;
};

} // namespace duna
