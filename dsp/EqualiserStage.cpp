#include "dsp/EqualiserStage.h"

#include <cmath>
#include <cstring>

namespace
{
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

// The smoothed (frequency, Q, gain) that a band's coefficients were last made
// from. Compared bit for bit, so a skipped recomputation can never differ from
// one that runs.
struct CoefficientInputs
{
    float frequency, q, gain;

    bool sameAs (const CoefficientInputs& other) const noexcept
    {
        return std::memcmp (this, &other, sizeof (CoefficientInputs)) == 0;
    }
};
} // namespace

void EqualiserStage::setTargets (const EqualiserBlockSettings& settings)
{
    targets.highBandQ = gainDependentQ (highBandQSlope, settings.highBandGainDb);

    setLowShelfTargets (targets, settings.lowShelfSelector, settings.lowShelfGainDb);
    setHighBandFrequency (targets, settings.highBandSelector, settings.highBandGainDb);
    setFiveWayFrequency (targets.lowMidFrequency, settings.lowMidSelector, { 180.0f, 240.0f, 500.0f, 700.0f, 1000.0f });
    setFiveWayFrequency (targets.highMidFrequency, settings.highMidSelector, { 800.0f, 1500.0f, 3000.0f, 5000.0f, 8000.0f });

    using namespace EqSmootherIndex;
    smoothers[highBandGain].setTargetValue (settings.highBandGain);
    smoothers[lowShelfGain].setTargetValue (settings.lowShelfGain);
    smoothers[highBandFrequency].setTargetValue (targets.highBandFrequency);
    smoothers[lowShelfFrequency].setTargetValue (targets.lowShelfFrequency);
    smoothers[highBandQ].setTargetValue (targets.highBandQ);
    smoothers[lowShelfQ].setTargetValue (targets.lowShelfQ);
    smoothers[highMidGain].setTargetValue (settings.highMidGain);
    smoothers[lowMidGain].setTargetValue (settings.lowMidGain);
    smoothers[highMidFrequency].setTargetValue (targets.highMidFrequency);
    smoothers[lowMidFrequency].setTargetValue (targets.lowMidFrequency);
    smoothers[highMidQ].setTargetValue (settings.highMidQ);
    smoothers[lowMidQ].setTargetValue (settings.lowMidQ);
}

void EqualiserStage::process (float* channel0, float* channel1, int numSamples, const EqualiserBlockSettings& settings)
{
    if (numSamples <= 0)
        return;

    jassert (channel0 != nullptr);
    jassert (highPassFilter.state.size() >= (channel1 != nullptr ? 2u : 1u));
    jassert (lowPassFilter.state.size() >= highPassFilter.state.size());
    jassert (lowShelfBand.ic1eq.size() >= (channel1 != nullptr ? 2u : 1u));

    // The coefficients are meant to be recomputed at every sample from the
    // smoothed values. The computation depends on nothing but its inputs, so
    // where the inputs equal the previous sample's it is skipped: while the
    // knobs are still that saves four tangents and eight square roots per sample.
    // The one-pole cut-offs only change between blocks.
    highPassFilter.updateCoefficients (settings.highPassCutoff * duna::pi);
    lowPassFilter.updateCoefficients (settings.lowPassCutoff * duna::pi);

    using namespace EqSmootherIndex;
    std::array<CoefficientInputs, 4> previous {};

    for (int i = 0; i < numSamples; ++i)
    {
        std::array<float, 12> value;
        for (size_t s = 0; s < value.size(); ++s)
            value[s] = smoothers[s].getNextValue();

        const std::array<CoefficientInputs, 4> current {{
            { value[lowShelfFrequency], value[lowShelfQ], value[lowShelfGain] },
            { value[highBandFrequency], value[highBandQ], value[highBandGain] },
            { value[lowMidFrequency], value[lowMidQ], value[lowMidGain] },
            { value[highMidFrequency], value[highMidQ], value[highMidGain] } }};

        const bool firstSample = i == 0;

        if (firstSample || ! current[0].sameAs (previous[0]))
            lowShelfBand.updateShelfCoefficients (current[0].frequency, current[0].q, current[0].gain);
        if (firstSample || ! current[1].sameAs (previous[1]))
            highBand.updateBellCoefficients (current[1].frequency, current[1].q, current[1].gain);
        if (firstSample || ! current[2].sameAs (previous[2]))
            lowMidBand.updateBellCoefficients (current[2].frequency, current[2].q, current[2].gain);
        if (firstSample || ! current[3].sameAs (previous[3]))
            highMidBand.updateBellCoefficients (current[3].frequency, current[3].q, current[3].gain);

        previous = current;

        for (int channel = 0; channel < 2; ++channel)
        {
            float* data = channel == 0 ? channel0 : channel1;
            if (data == nullptr)
                break;

            float x = data[i];
            if (settings.filtersOn)  x = highPassFilter.processHighPassSample (x, channel);
            if (settings.lowShelfOn) x = lowShelfBand.processShelfSample (x, channel);
            if (settings.lowMidOn)   x = lowMidBand.processBellSample (x, channel);
            if (settings.highMidOn)  x = highMidBand.processBellSample (x, channel);
            if (settings.highBandOn) x = highBand.processBellSample (x, channel);
            if (settings.filtersOn)  x = lowPassFilter.processLowPassSample (x, channel);
            data[i] = x;
        }
    }
}
