#include "dsp/EqualiserStage.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr double glideSeconds = 0.5;

// Band gains have no floor: -100 dB and below stay above 0.
float gainFromDecibels (float dB)
{
    return std::pow (10.0f, dB / 20.0f);
}

// The gain-dependent Q values: |0.1 + c * dB / 16|, formed in double precision
// from single-precision constants. The high band's c is 0.3f - 0.1f, one float
// step above 0.2, which keeps its Q just above 0 at -8 dB.
float gainDependentQ (float slope, float gainDb)
{
    return static_cast<float> (std::abs (static_cast<double> (0.1f) + static_cast<double> (slope) * gainDb / 16.0));
}

constexpr float highBandQSlope = 0.20000002f;
constexpr float lowShelfQSlope = 0.46692702f;          // 0.566927f - 0.1f
constexpr float lowShelfTopChoiceQSlope = 0.466927f;

void setLowShelfTargets (BandTargets& targets, float selector, float gainDb)
{
    float slope = lowShelfQSlope;

    if (selector == 0.0f)      targets.lowShelfFrequency = 113.882f;
    else if (selector == 1.0f) targets.lowShelfFrequency = 235.0f;
    else if (selector == 2.0f) targets.lowShelfFrequency = 404.205f;
    else if (selector == 3.0f) { targets.lowShelfFrequency = 610.0f; slope = lowShelfTopChoiceQSlope; }
    else return;

    targets.lowShelfQ = gainDependentQ (slope, gainDb);
}

void setHighBandFrequency (BandTargets& targets, float selector, float gainDb)
{
    if (selector == 0.0f)      targets.highBandFrequency = 5000.0f;
    else if (selector == 1.0f) targets.highBandFrequency = 8000.0f;
    else if (selector == 2.0f) targets.highBandFrequency = static_cast<float> (std::abs (10000.0 + 2000.0 * gainDb / 16.0));
    else if (selector == 3.0f) targets.highBandFrequency = 18000.0f;
}

void setFiveWayFrequency (float& frequency, float selector, const std::array<float, 5>& table)
{
    for (size_t index = 0; index < table.size(); ++index)
        if (selector == static_cast<float> (index))
            frequency = table[index];
}

bool sameBits (float a, float b) noexcept
{
    std::uint32_t aBits, bBits;
    std::memcpy (&aBits, &a, sizeof (float));
    std::memcpy (&bBits, &b, sizeof (float));
    return aBits == bBits;
}

// The channels share every coefficient, and lane-wise arithmetic gives the same
// bits as scalar.
using Lanes = EqLanes;

Lanes toLanes (float left, float right) noexcept
{
   #if JUCE_USE_SIMD && defined (__SSE2__)
    return Lanes::fromNative (_mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right)));
   #else
    alignas (sizeof (Lanes::vSIMDType)) float values[Lanes::SIMDNumElements] {};
    values[0] = left;
    values[1] = right;
    return Lanes::fromRawArray (values);
   #endif
}

enum BandSlot { lowShelfSlot, highBandSlot, lowMidSlot, highMidSlot, numBandSlots };

// The stage's filter states, held in lanes for one block, and its coefficients.
struct LaneFilters
{
    EqualiserStage& stage;
    const bool stereo;
    EqBand* const bands[numBandSlots] { &stage.lowShelfBand, &stage.highBand, &stage.lowMidBand, &stage.highMidBand };

    Lanes s1[numBandSlots], s2[numBandSlots], highPassState, lowPassState;
    const std::array<EqBand::Kernel<Lanes>, numBandSlots>& band { stage.designs.bandKernels };
    const OnePoleFilter::Kernel<Lanes>& highPass { stage.designs.highPassKernel };
    const OnePoleFilter::Kernel<Lanes>& lowPass { stage.designs.lowPassKernel };

    LaneFilters (EqualiserStage& stageToRun, bool isStereo, const EqualiserBlockSettings& settings)
        : stage (stageToRun), stereo (isStereo)
    {
        for (int slot = 0; slot < numBandSlots; ++slot)
        {
            s1[slot] = load (bands[slot]->ic1eq);
            s2[slot] = load (bands[slot]->ic2eq);
        }
        highPassState = load (stage.highPassFilter.state);
        lowPassState = load (stage.lowPassFilter.state);

        // The one-pole cut-offs only change between blocks.
        auto& designs = stage.designs;
        const float highPassCutoffTimesPi = settings.highPassCutoff * duna::pi;
        const float lowPassCutoffTimesPi = settings.lowPassCutoff * duna::pi;

        if (! designs.valid || ! sameBits (highPassCutoffTimesPi, designs.highPassCutoffTimesPi))
        {
            stage.highPassFilter.updateCoefficients (highPassCutoffTimesPi);
            designs.highPassKernel = stage.highPassFilter.kernel<Lanes>();
        }
        if (! designs.valid || ! sameBits (lowPassCutoffTimesPi, designs.lowPassCutoffTimesPi))
        {
            stage.lowPassFilter.updateCoefficients (lowPassCutoffTimesPi);
            designs.lowPassKernel = stage.lowPassFilter.kernel<Lanes>();
        }

        designs.highPassCutoffTimesPi = highPassCutoffTimesPi;
        designs.lowPassCutoffTimesPi = lowPassCutoffTimesPi;
    }

    ~LaneFilters()
    {
        for (int slot = 0; slot < numBandSlots; ++slot)
        {
            store (s1[slot], bands[slot]->ic1eq);
            store (s2[slot], bands[slot]->ic2eq);
        }
        store (highPassState, stage.highPassFilter.state);
        store (lowPassState, stage.lowPassFilter.state);
    }

    // Designs a band from these inputs unless its coefficients already came
    // from the same ones.
    void design (int slot, const BandDesignInputs& inputs) noexcept
    {
        auto& designed = stage.designs.bands[static_cast<size_t> (slot)];
        if (stage.designs.valid && inputs.sameAs (designed))
            return;

        designed = inputs;

        if (slot == lowShelfSlot)
            bands[slot]->updateShelfCoefficients (inputs.frequency, inputs.q, inputs.gain);
        else
            bands[slot]->updateBellCoefficients (inputs.frequency, inputs.q, inputs.gain);

        stage.designs.bandKernels[static_cast<size_t> (slot)] = bands[slot]->kernel<Lanes>();
    }

    // Stage k of the chain: 0 one-pole high-pass, 1 low shelf, 2 low-mid,
    // 3 high-mid, 4 high band, 5 one-pole low-pass.
    template <int k>
    Lanes run (Lanes x, const EqualiserBlockSettings& settings) noexcept
    {
        if constexpr (k == 0) return settings.filtersOn  ? highPass.highPass (x, highPassState) : x;
        if constexpr (k == 1) return settings.lowShelfOn ? band[lowShelfSlot].shelf (x, s1[lowShelfSlot], s2[lowShelfSlot]) : x;
        if constexpr (k == 2) return settings.lowMidOn   ? band[lowMidSlot].bell (x, s1[lowMidSlot], s2[lowMidSlot]) : x;
        if constexpr (k == 3) return settings.highMidOn  ? band[highMidSlot].bell (x, s1[highMidSlot], s2[highMidSlot]) : x;
        if constexpr (k == 4) return settings.highBandOn ? band[highBandSlot].bell (x, s1[highBandSlot], s2[highBandSlot]) : x;
        if constexpr (k == 5) return settings.filtersOn  ? lowPass.lowPass (x, lowPassState) : x;
    }

    // A stereo pair of states is moved in one piece (__m64 may alias floats).
    Lanes load (const std::vector<float>& states) const noexcept
    {
       #if JUCE_USE_SIMD && defined (__SSE2__)
        if (stereo)
            return Lanes::fromNative (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (states.data())));
       #endif
        return toLanes (states[0], stereo ? states[1] : 0.0f);
    }

    void store (Lanes lanes, std::vector<float>& states) const noexcept
    {
       #if JUCE_USE_SIMD && defined (__SSE2__)
        if (stereo)
        {
            _mm_storel_pi (reinterpret_cast<__m64*> (states.data()), lanes.value);
            return;
        }
       #endif
        states[0] = lanes.get (0);
        if (stereo)
            states[1] = lanes.get (1);
    }
};

std::array<BandDesignInputs, numBandSlots> nextInputs (std::array<EqSmoother, 12>& smoothers) noexcept
{
    using namespace EqSmootherIndex;
    std::array<float, 12> value;
    for (size_t index = 0; index < value.size(); ++index)
        value[index] = smoothers[index].getNextValue();

    return {{ { value[lowShelfFrequency], value[lowShelfQ], value[lowShelfGain] },
              { value[highBandFrequency], value[highBandQ], value[highBandGain] },
              { value[lowMidFrequency], value[lowMidQ], value[lowMidGain] },
              { value[highMidFrequency], value[highMidQ], value[highMidGain] } }};
}

// Every sample takes its coefficients from that sample's smoothed values. Their
// computation depends on nothing but those values, so where they equal the
// ones the band was last designed from it is skipped; that happens for every
// band whose glide has ended while another still moves.
void runWhileGliding (EqualiserStage& stage, float* channel0, float* channel1, int numSamples,
                      const EqualiserBlockSettings& settings)
{
    LaneFilters filters (stage, channel1 != nullptr, settings);
    stage.designs.fromStillTargets = false;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto inputs = nextInputs (stage.eqSmoothers);
        for (size_t slot = 0; slot < numBandSlots; ++slot)
            filters.design (static_cast<int> (slot), inputs[slot]);
        stage.designs.valid = true;

        Lanes x = toLanes (channel0[i], channel1 != nullptr ? channel1[i] : 0.0f);
        x = filters.run<0> (x, settings);
        x = filters.run<1> (x, settings);
        x = filters.run<2> (x, settings);
        x = filters.run<3> (x, settings);
        x = filters.run<4> (x, settings);
        x = filters.run<5> (x, settings);

        channel0[i] = x.get (0);
        if (channel1 != nullptr)
            channel1[i] = x.get (1);
    }
}

// With no smoother moving, every sample of the block has the same coefficients,
// computed once, and only where they differ from the last block's. The six
// stages then run as a pipeline: in one step stage k works on sample n - k, so
// the steps of different stages are independent of each other and overlap,
// instead of every sample waiting for the whole chain. Each stage still sees its
// samples in order, so the results are unchanged.
void runWhileStill (EqualiserStage& stage, float* channel0, float* channel1, int numSamples,
                    const EqualiserBlockSettings& settings)
{
    LaneFilters filters (stage, channel1 != nullptr, settings);

    if (! (stage.designs.valid && stage.designs.fromStillTargets))
    {
        const auto inputs = nextInputs (stage.eqSmoothers);
        for (size_t slot = 0; slot < numBandSlots; ++slot)
            filters.design (static_cast<int> (slot), inputs[slot]);
        stage.designs.valid = true;
        stage.designs.fromStillTargets = true;
    }

    constexpr int lastStage = 5;
    Lanes between[lastStage];   // between[k]: output of stage k waiting for stage k + 1

    const auto step = [&] (int n, auto allStagesBusy)
    {
        const auto busy = [&] (int k) { return allStagesBusy || (n - k >= 0 && n - k < numSamples); };

        if (busy (5))
        {
            const Lanes y = filters.run<5> (between[4], settings);
            channel0[n - 5] = y.get (0);
            if (channel1 != nullptr)
                channel1[n - 5] = y.get (1);
        }
        if (busy (4)) between[4] = filters.run<4> (between[3], settings);
        if (busy (3)) between[3] = filters.run<3> (between[2], settings);
        if (busy (2)) between[2] = filters.run<2> (between[1], settings);
        if (busy (1)) between[1] = filters.run<1> (between[0], settings);
        if (busy (0)) between[0] = filters.run<0> (toLanes (channel0[n], channel1 != nullptr ? channel1[n] : 0.0f), settings);
    };

    const int end = numSamples + lastStage;
    int n = 0;
    for (; n < std::min (lastStage, end); ++n)
        step (n, std::false_type {});
    for (; n < numSamples; ++n)
        step (n, std::true_type {});
    for (; n < end; ++n)
        step (n, std::false_type {});
}

// The settings that setTargets reads, compared with ==: a NaN knob value never
// counts as unchanged, since setting a NaN target restarts its smoother's ramp.
bool sameTargetInputs (const EqualiserBlockSettings& a, const EqualiserBlockSettings& b) noexcept
{
    return a.lowShelfGainDb == b.lowShelfGainDb && a.highBandGainDb == b.highBandGainDb
           && a.lowMidGainDb == b.lowMidGainDb && a.highMidGainDb == b.highMidGainDb
           && a.lowShelfSelector == b.lowShelfSelector && a.highBandSelector == b.highBandSelector
           && a.lowMidSelector == b.lowMidSelector && a.highMidSelector == b.highMidSelector
           && a.lowMidQ == b.lowMidQ && a.highMidQ == b.highMidQ;
}
} // namespace

bool BandDesignInputs::sameAs (const BandDesignInputs& other) const noexcept
{
    return sameBits (frequency, other.frequency) && sameBits (q, other.q) && sameBits (gain, other.gain);
}

void EqualiserStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    designs.valid = false;

    lowPassFilter.prepare (spec);
    highPassFilter.prepare (spec);
    lowShelfBand.prepareShelf (spec);
    highBand.prepareBell (spec);
    lowMidBand.prepareBell (spec);
    highMidBand.prepareBell (spec);

    for (auto& smoother : eqSmoothers)
        smoother.reset (spec.sampleRate, glideSeconds);
}

void EqualiserStage::reset() noexcept
{
    designs.valid = false;

    lowPassFilter.reset();
    highPassFilter.reset();

    for (auto* band : { &lowShelfBand, &highBand, &lowMidBand, &highMidBand })
        band->reset();
}

void EqualiserStage::glideFromUnityAfterNextPrepare() noexcept
{
    // A one-step ramp toward 1 leaves the target at 1, and prepare snaps each
    // smoother to its target.
    targetsValid = false;
    designs.fromStillTargets = false;

    for (auto& smoother : eqSmoothers)
    {
        smoother.reset (1);
        smoother.setTargetValue (1.0f);
    }
}

void EqualiserStage::setTargets (const EqualiserBlockSettings& settings)
{
    auto& targets = bandTargets;
    auto& smoothers = eqSmoothers;

    targets.highBandQ = gainDependentQ (highBandQSlope, settings.highBandGainDb);

    setLowShelfTargets (targets, settings.lowShelfSelector, settings.lowShelfGainDb);
    setHighBandFrequency (targets, settings.highBandSelector, settings.highBandGainDb);
    setFiveWayFrequency (targets.lowMidFrequency, settings.lowMidSelector, { 180.0f, 240.0f, 500.0f, 700.0f, 1000.0f });
    setFiveWayFrequency (targets.highMidFrequency, settings.highMidSelector, { 800.0f, 1500.0f, 3000.0f, 5000.0f, 8000.0f });

    using namespace EqSmootherIndex;
    // Slots of bandGainConversions: low shelf, high band, low-mid, high-mid.
    smoothers[highBandGain].setTargetValue (bandGainConversions[1] (settings.highBandGainDb, gainFromDecibels));
    smoothers[lowShelfGain].setTargetValue (bandGainConversions[0] (settings.lowShelfGainDb, gainFromDecibels));
    smoothers[highBandFrequency].setTargetValue (targets.highBandFrequency);
    smoothers[lowShelfFrequency].setTargetValue (targets.lowShelfFrequency);
    smoothers[highBandQ].setTargetValue (targets.highBandQ);
    smoothers[lowShelfQ].setTargetValue (targets.lowShelfQ);
    smoothers[highMidGain].setTargetValue (bandGainConversions[3] (settings.highMidGainDb, gainFromDecibels));
    smoothers[lowMidGain].setTargetValue (bandGainConversions[2] (settings.lowMidGainDb, gainFromDecibels));
    smoothers[highMidFrequency].setTargetValue (targets.highMidFrequency);
    smoothers[lowMidFrequency].setTargetValue (targets.lowMidFrequency);
    smoothers[highMidQ].setTargetValue (settings.highMidQ);
    smoothers[lowMidQ].setTargetValue (settings.lowMidQ);

    targetsSetFrom = settings;
    targetsValid = true;
    designs.fromStillTargets = false;
}

void EqualiserStage::process (float* channel0, float* channel1, int numSamples, const EqualiserBlockSettings& settings)
{
    if (! targetsValid || ! sameTargetInputs (settings, targetsSetFrom))
        setTargets (settings);

    if (numSamples <= 0 || channel0 == nullptr)
        return;

    // The caller prepares a state per output channel and passes channel1 only
    // when there are two.
    const size_t channelsUsed = channel1 != nullptr ? 2 : 1;
    jassert (highPassFilter.state.size() >= channelsUsed && lowPassFilter.state.size() >= channelsUsed);
    jassert (lowShelfBand.ic2eq.size() >= channelsUsed && highBand.ic2eq.size() >= channelsUsed);
    jassert (lowMidBand.ic2eq.size() >= channelsUsed && highMidBand.ic2eq.size() >= channelsUsed);
    juce::ignoreUnused (channelsUsed);

    // Designs made from still targets that no setTargets has changed since: no
    // smoother can have started moving.
    const bool stillSinceLastBlock = designs.valid && designs.fromStillTargets;
    const bool smoothersMove = ! stillSinceLastBlock
                               && std::any_of (eqSmoothers.begin(), eqSmoothers.end(),
                                               [] (const EqSmoother& smoother) { return smoother.isSmoothing(); });
    if (smoothersMove)
        runWhileGliding (*this, channel0, channel1, numSamples, settings);
    else
        runWhileStill (*this, channel0, channel1, numSamples, settings);
}
