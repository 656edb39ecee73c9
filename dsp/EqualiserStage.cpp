#include "dsp/EqualiserStage.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace duna
{
using namespace duna;

namespace
{
constexpr double glideSeconds = 0.5;

// Band gains have no floor: -100 dB and below stay above 0.
float gainFromDecibels (float dB)
{
    return std::pow (10.0f, dB / 20.0f);
}

// The gain-dependent Q values: |0.1 + slope * dB / 16|, formed in double
// precision from single-precision constants.
float gainDependentQ (float slope, float gainDb)
{
    return static_cast<float> (std::abs (static_cast<double> (0.1f) + static_cast<double> (slope) * gainDb / 16.0));
}

// The table position a knob value names exactly, or none.
template <size_t size>
int positionOf (float selector, const std::array<float, size>&) noexcept
{
    for (size_t position = 0; position < size; ++position)
        if (selector == static_cast<float> (position))
            return static_cast<int> (position);

    return -1;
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

// The settings that setTargets reads, compared with ==: a NaN knob value never
// counts as unchanged, since setting a NaN target restarts its smoother's ramp.
bool sameTargetInputs (const EqualiserBlockSettings& a, const EqualiserBlockSettings& b) noexcept
{
    for (size_t band = 0; band < numEqualiserBands; ++band)
    {
        const auto& x = a.bands[band];
        const auto& y = b.bands[band];

        if (! (x.gainDb == y.gainDb && x.selector == y.selector && x.q == y.q))
            return false;
    }

    return true;
}
} // namespace

bool BandDesignInputs::sameAs (const BandDesignInputs& other) const noexcept
{
    return sameBits (frequency, other.frequency) && sameBits (q, other.q) && sameBits (gain, other.gain);
}

BandDesignInputs EqualiserStage::Band::nextGlideStep() noexcept
{
    return { frequency.getNextValue(), q.getNextValue(), gain.getNextValue() };
}

// Designs the band from these inputs unless its coefficients already came from
// the same ones. The low shelf is the one shelf; the others are bells.
void EqualiserStage::designBand (size_t index, const BandDesignInputs& inputs) noexcept
{
    auto& band = bands[index];

    if (designsValid && inputs.sameAs (band.designedFrom))
        return;

    band.designedFrom = inputs;

    if (index == lowShelfBand)
        band.filter.updateShelfCoefficients (inputs.frequency, inputs.q, inputs.gain);
    else
        band.filter.updateBellCoefficients (inputs.frequency, inputs.q, inputs.gain);

    band.kernel = band.filter.kernel<Lanes>();
}

void EqualiserStage::designBandsFromNextGlideStep() noexcept
{
    for (size_t index = 0; index < bands.size(); ++index)
        designBand (index, bands[index].nextGlideStep());

    designsValid = true;
}

// The stage's filter states, held in lanes for one block.
struct EqualiserStage::LaneFilters
{
    EqualiserStage& stage;
    const bool stereo;

    Lanes s1[numEqualiserBands], s2[numEqualiserBands], highPassState, lowPassState;

    LaneFilters (EqualiserStage& stageToRun, bool isStereo, const EqualiserBlockSettings& settings)
        : stage (stageToRun), stereo (isStereo)
    {
        for (size_t index = 0; index < numEqualiserBands; ++index)
        {
            s1[index] = load (stage.bands[index].filter.ic1eq);
            s2[index] = load (stage.bands[index].filter.ic2eq);
        }
        highPassState = load (stage.highPass.state);
        lowPassState = load (stage.lowPass.state);

        // The one-pole cut-offs only change between blocks.
        const float highPassTimesPi = settings.highPassCutoff * pi;
        const float lowPassTimesPi = settings.lowPassCutoff * pi;

        if (! stage.designsValid || ! sameBits (highPassTimesPi, stage.highPassCutoffTimesPi))
        {
            stage.highPass.updateCoefficients (highPassTimesPi);
            stage.highPassKernel = stage.highPass.kernel<Lanes>();
        }
        if (! stage.designsValid || ! sameBits (lowPassTimesPi, stage.lowPassCutoffTimesPi))
        {
            stage.lowPass.updateCoefficients (lowPassTimesPi);
            stage.lowPassKernel = stage.lowPass.kernel<Lanes>();
        }

        stage.highPassCutoffTimesPi = highPassTimesPi;
        stage.lowPassCutoffTimesPi = lowPassTimesPi;
    }

    ~LaneFilters()
    {
        for (size_t index = 0; index < numEqualiserBands; ++index)
        {
            store (s1[index], stage.bands[index].filter.ic1eq);
            store (s2[index], stage.bands[index].filter.ic2eq);
        }
        store (highPassState, stage.highPass.state);
        store (lowPassState, stage.lowPass.state);
    }

    // Step k of the chain: 0 the one-pole high-pass, 1 to 4 the bands in their
    // order, 5 the one-pole low-pass.
    template <int k>
    Lanes run (Lanes x, const EqualiserBlockSettings& settings) noexcept
    {
        if constexpr (k == 0)
        {
            return settings.filtersOn ? stage.highPassKernel.highPass (x, highPassState) : x;
        }
        else if constexpr (k == numEqualiserBands + 1)
        {
            return settings.filtersOn ? stage.lowPassKernel.lowPass (x, lowPassState) : x;
        }
        else
        {
            constexpr size_t index = k - 1;

            if (! settings.bands[index].on)
                return x;

            const auto& kernel = stage.bands[index].kernel;

            if constexpr (index == lowShelfBand)
                return kernel.shelf (x, s1[index], s2[index]);
            else
                return kernel.bell (x, s1[index], s2[index]);
        }
    }

    Lanes runChain (Lanes x, const EqualiserBlockSettings& settings) noexcept
    {
        x = run<0> (x, settings);
        x = run<1> (x, settings);
        x = run<2> (x, settings);
        x = run<3> (x, settings);
        x = run<4> (x, settings);
        return run<5> (x, settings);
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

// Every sample takes its coefficients from that sample's smoothed values. Their
// computation depends on nothing but those values, so where they equal the
// ones the band was last designed from it is skipped; that happens for every
// band whose glide has ended while another still moves.
void EqualiserStage::runWhileGliding (float* channel0, float* channel1, int numSamples,
                                      const EqualiserBlockSettings& settings)
{
    LaneFilters filters (*this, channel1 != nullptr, settings);
    designedFromStillTargets = false;

    for (int i = 0; i < numSamples; ++i)
    {
        designBandsFromNextGlideStep();

        const Lanes y = filters.runChain (toLanes (channel0[i], channel1 != nullptr ? channel1[i] : 0.0f), settings);
        channel0[i] = y.get (0);
        if (channel1 != nullptr)
            channel1[i] = y.get (1);
    }
}

// With no smoother moving, every sample of the block has the same coefficients,
// computed once, and only where they differ from the last block's. The six
// steps of the chain then run as a pipeline: in one step stage k works on
// sample n - k, so the steps of different stages are independent of each other
// and overlap, instead of every sample waiting for the whole chain. Each stage
// still sees its samples in order, so the results are unchanged.
void EqualiserStage::runWhileStill (float* channel0, float* channel1, int numSamples,
                                    const EqualiserBlockSettings& settings)
{
    LaneFilters filters (*this, channel1 != nullptr, settings);

    if (! (designsValid && designedFromStillTargets))
    {
        designBandsFromNextGlideStep();
        designedFromStillTargets = true;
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

void EqualiserStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    designsValid = false;

    lowPass.prepare (spec);
    highPass.prepare (spec);

    for (size_t index = 0; index < bands.size(); ++index)
    {
        auto& band = bands[index];

        if (index == lowShelfBand)
            band.filter.prepareShelf (spec);
        else
            band.filter.prepareBell (spec);

        for (auto* smoother : { &band.gain, &band.frequency, &band.q })
            smoother->reset (spec.sampleRate, glideSeconds);
    }
}

void EqualiserStage::reset() noexcept
{
    designsValid = false;

    lowPass.reset();
    highPass.reset();

    for (auto& band : bands)
        band.filter.reset();
}

void EqualiserStage::glideFromUnityAfterNextPrepare() noexcept
{
    // A one-step ramp toward 1 leaves the target at 1, and prepare snaps each
    // smoother to its target.
    targetsValid = false;
    designedFromStillTargets = false;

    for (auto& band : bands)
    {
        for (auto* smoother : { &band.gain, &band.frequency, &band.q })
        {
            smoother->reset (1);
            smoother->setTargetValue (1.0f);
        }
    }
}

void EqualiserStage::setTargets (const EqualiserBlockSettings& settings)
{
    // The low shelf's Q follows its gain, but only when its knob names a position.
    {
        auto& band = bands[lowShelfBand];
        const auto& knobs = settings.bands[lowShelfBand];
        const auto position = positionOf (knobs.selector, lowShelfFrequencies);

        if (position >= 0)
        {
            band.chosenFrequency = lowShelfFrequencies[(size_t) position];
            band.chosenQ = gainDependentQ (position == 3 ? lowShelfTopPositionQSlope : lowShelfQSlope, knobs.gainDb);
        }
    }

    // The high band's Q follows its gain in every block.
    {
        auto& band = bands[highBand];
        const auto& knobs = settings.bands[highBand];
        const auto position = positionOf (knobs.selector, highBandFrequencies);

        band.chosenQ = gainDependentQ (highBandQSlope, knobs.gainDb);

        if (position == (int) highBandGainFollowingPosition)
            band.chosenFrequency = static_cast<float> (std::abs ((double) highBandFrequencies[highBandGainFollowingPosition]
                                                                 + highBandFollowingHzPer16Db * knobs.gainDb / 16.0));
        else if (position >= 0)
            band.chosenFrequency = highBandFrequencies[(size_t) position];
    }

    // The mid bands' Q is their knob's.
    for (const auto index : { lowMidBand, highMidBand })
    {
        auto& band = bands[index];
        const auto& knobs = settings.bands[index];
        const auto& table = index == lowMidBand ? lowMidFrequencies : highMidFrequencies;
        const auto position = positionOf (knobs.selector, table);

        if (position >= 0)
            band.chosenFrequency = table[(size_t) position];

        band.chosenQ = knobs.q;
    }

    for (size_t index = 0; index < bands.size(); ++index)
    {
        auto& band = bands[index];
        band.gain.setTargetValue (band.gainConversion (settings.bands[index].gainDb, gainFromDecibels));
        band.frequency.setTargetValue (band.chosenFrequency);
        band.q.setTargetValue (band.chosenQ);
    }

    targetsSetFrom = settings;
    targetsValid = true;
    designedFromStillTargets = false;
}

void EqualiserStage::process (const ChannelView& block)
{
    auto* channel0 = block.channelOrNull (0);
    auto* channel1 = block.channelOrNull (1);
    const auto numSamples = block.numSamples;
    const auto& settings = blockSettings;

    if (! targetsValid || ! sameTargetInputs (settings, targetsSetFrom))
        setTargets (settings);

    if (numSamples <= 0 || channel0 == nullptr)
        return;

    // The caller prepares a state per output channel and passes channel1 only
    // when there are two.
    const size_t channelsUsed = channel1 != nullptr ? 2 : 1;
    jassert (highPass.state.size() >= channelsUsed && lowPass.state.size() >= channelsUsed);
    jassert (std::all_of (bands.begin(), bands.end(), [channelsUsed] (const Band& band) { return band.filter.ic2eq.size() >= channelsUsed; }));
    juce::ignoreUnused (channelsUsed);

    // Designs made from still targets that no setTargets has changed since: no
    // smoother can have started moving.
    const bool stillSinceLastBlock = designsValid && designedFromStillTargets;

    if (! stillSinceLastBlock && isGliding())
        runWhileGliding (channel0, channel1, numSamples, settings);
    else
        runWhileStill (channel0, channel1, numSamples, settings);
}

const EqSmoother& EqualiserStage::smoother (EqualiserBand which, Glide glide) const noexcept
{
    const auto& band = bands[which];

    switch (glide)
    {
        case Glide::gain:      return band.gain;
        case Glide::frequency: return band.frequency;
        case Glide::q:         break;
    }

    return band.q;
}

bool EqualiserStage::isGliding() const noexcept
{
    return std::any_of (bands.begin(), bands.end(), [] (const Band& band)
    {
        return band.gain.isSmoothing() || band.frequency.isSmoothing() || band.q.isSmoothing();
    });
}

} // namespace duna
