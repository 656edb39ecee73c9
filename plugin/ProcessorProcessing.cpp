#include "plugin/PluginProcessor.h"

#include "plugin/DriveMakeup.h"
#include "plugin/ModelSelection.h"
#include "plugin/TransitionCountdown.h"

#include <cstdint>
#include <cstring>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

constexpr float ultrasonicFrequency = 20000.0f;
constexpr double gainRampSeconds = 0.5;
constexpr double eqGlideSeconds = 0.5;
constexpr int rmsWindowMs = 300;

// The Butterworth design has no stable filter at or above half the rate, which
// 20 kHz reaches at 40 kHz and below. The cut-off stays within the same limit
// as the equaliser's designs, 0.46 of the rate, which leaves 44.1 kHz and
// above untouched.
float ultrasonicCutoffFor (double sampleRate)
{
    return (float) juce::jmin ((double) ultrasonicFrequency, 0.46 * sampleRate);
}

// A switch is on when its value is not 0; a NaN counts as on.
bool isOn (float value) noexcept { return value != 0.0f; }

// True when some sample is infinite or NaN. Looks at the exponent bits so the
// loop vectorises and stays cheap enough to run on every block.
bool hasNonFinite (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    std::uint32_t found = 0;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, samples + i, sizeof (bits));
            found |= (std::uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
        }
    }

    return found != 0;
}

std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int numChannels, int factor, int maximumBlockSize)
{
    // Integer latency, so that the paths without oversampling can be delayed by
    // exactly the same whole number of samples.
    auto oversampling = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t) numChannels, (size_t) factor,
        juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    oversampling->initProcessing ((size_t) maximumBlockSize);
    return oversampling;
}
} // namespace

void GuipluginAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A size of 0 would leave nothing to process a block in pieces with.
    samplesPerBlock = juce::jmax (1, samplesPerBlock);
    const auto numChannels = juce::jmax (1, getTotalNumOutputChannels());

    *ultrasonicFilter.state = *Coefficients::makeLowPass (sampleRate, ultrasonicCutoffFor (sampleRate));

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) samplesPerBlock, (juce::uint32) numChannels };
    dcBlockFilter.prepare (spec);
    ultrasonicFilter.prepare (spec);

    bool ultraMode = false;
    int driveType = 0;

    if (auto* value = valueTreeState->getRawParameterValue ("ultraButton"))
        ultraMode = isOn (value->load());

    if (auto* value = valueTreeState->getRawParameterValue ("driveTypeKnob"))
        driveType = duna::driveTypeFromValue (value->load());

    const auto choice = duna::chooseModel (driveType, sampleRate, ultraMode);

    if (choice.slot.has_value())
        selectModel (*choice.slot, true);

    if (choice.oversamplingFactor.has_value())
        oversamplingFactor = *choice.oversamplingFactor;

    oversampler = makeOversampler (numChannels, oversamplingFactor, samplesPerBlock);
    dryOversampler = makeOversampler (numChannels, oversamplingFactor, samplesPerBlock);

    lowPassFilter.prepare (sampleRate, numChannels);
    highPassFilter.prepare (sampleRate, numChannels);

    lowShelfBand.prepareShelf (spec);
    highBand.prepareBell (spec);
    lowMidBand.prepareBell (spec);
    highMidBand.prepareBell (spec);

    for (auto& meter : rmsMeters)
        meter.prepare ((float) sampleRate, (float) samplesPerBlock, rmsWindowMs);

    if (envelopeFollowers[0] == nullptr)
    {
        for (auto& follower : envelopeFollowers)
            follower = std::make_unique<EnvelopeFollower> ((float) sampleRate);
    }
    else
    {
        for (auto& follower : envelopeFollowers)
            follower->prepare ((float) sampleRate);
    }

    for (auto* gain : { &inputGain, &driveGain, &outputGain, &dryGain, &wetGain, &makeupGain })
    {
        gain->prepare (spec);
        gain->setRampDurationSeconds (gainRampSeconds);
    }

    dryBuffer.setSize (numChannels, samplesPerBlock, false, false, false);

    if (currentLeftModel != nullptr)
        currentLeftModel->reset();

    if (currentRightModel != nullptr)
        currentRightModel->reset();

    ultraLatency = juce::roundToInt (oversampler->getLatencyInSamples());
    inputDelay.prepare (numChannels, ultraLatency, samplesPerBlock);
    processedDelay.prepare (numChannels, ultraLatency, samplesPerBlock);
    oversamplingScratch.setSize (numChannels, samplesPerBlock);

    // Hosts read the latency right after prepare, so it is set here directly.
    reportLatencyFor (ultraMode);
    setLatencySamples (ultraMode ? ultraLatency : 0);

    for (auto& smoother : eqSmoothers)
        smoother.reset (sampleRate, eqGlideSeconds);

    preparedSampleRate = sampleRate;
    preparedBlockSize = samplesPerBlock;
    preparedChannels = numChannels;

    isPrepared = true;
    transitionCountdown.store (3);
}

void GuipluginAudioProcessor::releaseResources()
{
    lowPassFilter.reset();
    highPassFilter.reset();

    for (auto* band : { &lowShelfBand, &highBand, &lowMidBand, &highMidBand })
    {
        std::fill (band->ic1eq.begin(), band->ic1eq.end(), 0.0f);
        std::fill (band->ic2eq.begin(), band->ic2eq.end(), 0.0f);
    }

    // The next prepare snaps the smoothers to 1.0, so the bands glide in from
    // unity gain rather than from silence.
    for (auto& smoother : eqSmoothers)
    {
        smoother.reset (1);
        smoother.setTargetValue (1.0f);
    }

    dcBlockFilter.reset();
    ultrasonicFilter.reset();

    isPrepared = false;
}

void GuipluginAudioProcessor::reportLatencyFor (bool ultraMode)
{
    // Called on the audio thread: the processing follows the new latency at
    // once, the host hears of it from the message thread.
    latencyAnnouncer.request (ultraMode ? ultraLatency : 0);
}

void GuipluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (! isPrepared)
        return;

    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, numSamples);

    if (numSamples <= preparedBlockSize)
    {
        processPiece (buffer);
        return;
    }

    // A longer block than prepared: the oversamplers and the dry buffer hold no
    // more, so it goes through in pieces. Referring to the channels allocates
    // nothing for any channel count a plug-in bus can have.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                        start, juce::jmin (preparedBlockSize, numSamples - start));
        processPiece (piece);
    }
}

void GuipluginAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (buffer.getNumChannels(), preparedChannels);

    std::array<float, numParameters> value;

    for (size_t i = 0; i < value.size(); ++i)
        value[i] = rawParameterValues[i]->load();

    const auto driveType = duna::driveTypeFromValue (value[driveTypeKnob]);
    const auto ultraMode = isOn (value[ultraButton]);
    const auto driveOn = isOn (value[DriveButton]);
    const auto drive = value[driveKnob];

    EqualiserBlockSettings eq {};
    eq.lowShelfGainDb = value[LFKnob];
    eq.highBandGainDb = value[HFKnob];
    eq.lowMidGainDb = value[LMKnob];
    eq.highMidGainDb = value[HMKnob];
    eq.lowShelfGain = powf (10.0f, eq.lowShelfGainDb / 20.0f);
    eq.highBandGain = powf (10.0f, eq.highBandGainDb / 20.0f);
    eq.lowMidGain = powf (10.0f, eq.lowMidGainDb / 20.0f);
    eq.highMidGain = powf (10.0f, eq.highMidGainDb / 20.0f);
    eq.lowShelfSelector = value[LFFreqKnob];
    eq.highBandSelector = value[HFFreqKnob];
    eq.lowMidSelector = value[LMFreqKnob];
    eq.highMidSelector = value[HMFreqKnob];
    eq.lowMidQ = value[LMQKnob];
    eq.highMidQ = value[HMQKnob];
    eq.lowPassCutoff = value[lpKnob];
    eq.highPassCutoff = value[hpKnob];
    eq.lowShelfOn = isOn (value[LFButton]);
    eq.highBandOn = isOn (value[HFButton]);
    eq.lowMidOn = isOn (value[LMButton]);
    eq.highMidOn = isOn (value[HMButton]);
    eq.filtersOn = isOn (value[LPHPButton]);

    reportLatencyFor (ultraMode);

    const auto inputNonFinite = hasNonFinite (buffer, numChannels, numSamples);
    const auto delayPaths = ultraMode && ultraLatency > 0;

    if (! isOn (value[powerButton]))
    {
        // Frozen: only the latency that Ultra Mode reports is kept.
        inputDelay.process (buffer.getArrayOfWritePointers(), numChannels, numSamples, delayPaths);

        if (inputNonFinite)
            inputDelay.reset();

        return;
    }

    float driveOffset = 0.0f;

    if (driveType >= 0)
    {
        driveSlope = duna::driveCalibrations[driveType].slope;
        driveOffset = duna::driveCalibrations[driveType].offset;
    }

    if (ultraMode != lastUltraMode)
    {
        modelChangePending = true;
        lastUltraMode = ultraMode;
    }

    if (driveType != lastDriveType)
    {
        modelChangePending = true;
        lastDriveType = driveType;
    }

    if (modelChangePending)
    {
        // The factor the rule also yields depends on the rate alone, which has
        // not changed since prepare, so the oversamplers stay as they are.
        const auto choice = duna::chooseModel (driveType, preparedSampleRate, ultraMode);

        if (choice.slot.has_value())
            selectModel (*choice.slot, false);

        modelChangePending = false;
    }

    // The dry share is the block as it arrived. The dry buffer keeps the
    // prepared channel count so that its oversampler always sees all channels.
    dryBuffer.setSize (preparedChannels, numSamples, false, false, true);

    for (int channel = 0; channel < preparedChannels; ++channel)
    {
        if (channel < numChannels)
            dryBuffer.copyFrom (channel, 0, buffer, channel, 0, numSamples);
        else
            dryBuffer.clear (channel, 0, numSamples);
    }

    inputDelay.process (dryBuffer.getArrayOfWritePointers(), numChannels, numSamples, delayPaths && ! driveOn);

    auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) numChannels);
    auto dryBlock = juce::dsp::AudioBlock<float> (dryBuffer).getSubsetChannelBlock (0, (size_t) numChannels);

    driveGain.setGainLinear (driveOn ? drive : 1.0f);

    if (! driveOn)
        driveOffset = 0.0f;

    inputGain.setGainDecibels (value[intrimKnob]);

    {
        juce::dsp::ProcessContextReplacing<float> context (block);
        inputGain.process (context);
        driveGain.process (context);
    }

    processedDelay.process (buffer.getArrayOfWritePointers(), numChannels, numSamples, delayPaths && ! driveOn);

    if (driveOn && numChannels > 0)
        runDriveStage (block, numChannels, ultraMode, drive);

    {
        juce::dsp::ProcessContextReplacing<float> context (block);
        dcBlockFilter.process (context);
        ultrasonicFilter.process (context);
    }

    EqualiserStage equaliser { lowShelfBand, highBand, lowMidBand, highMidBand,
                               highPassFilter, lowPassFilter, eqSmoothers, bandTargets };
    equaliser.setTargets (eq);

    if (numChannels > 0)
        equaliser.process (buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr,
                           numSamples, eq);

    const float mix = value[drymixKnob] / 100.0f;

    duna::stepTransitionCountdown (transitionCountdown, [&] (int countdown)
    {
        applyTransitionStep (countdown, buffer, numChannels);
    });

    dryGain.setGainLinear (1.0f - mix);
    makeupGain.setGainDecibels (duna::makeupDecibels (driveSlope, driveOffset, drive));
    wetGain.setGainLinear (mix);
    outputGain.setGainDecibels (value[outtrimKnob]);

    {
        juce::dsp::ProcessContextReplacing<float> context (block);
        juce::dsp::ProcessContextReplacing<float> dryContext (dryBlock);

        wetGain.process (context);

        if (driveOn)
            makeupGain.process (context);

        dryGain.process (dryContext);
        block.add (dryBlock);
        outputGain.process (context);
    }

    if (numChannels > 0)
    {
        const auto rightChannel = numChannels > 1 ? 1 : 0;

        rmsMeters[2].addBlockRms (buffer.getRMSLevel (0, 0, numSamples));
        leftRmsLevel.store (rmsMeters[2].getRms());
        rmsMeters[3].addBlockRms (buffer.getRMSLevel (rightChannel, 0, numSamples));
        rightRmsLevel.store (rmsMeters[3].getRms());

        const auto* left = buffer.getReadPointer (0);
        const auto* right = buffer.getReadPointer (rightChannel);

        for (int i = 0; i < numSamples; ++i)
        {
            leftPeakLevel.store (envelopeFollowers[2]->processSample (left[i]));
            rightPeakLevel.store (envelopeFollowers[3]->processSample (right[i]));
        }
    }

    // A non-finite sample would stay in every recursive state for good; once it
    // is out of the input, the chain starts again from silence.
    if (inputNonFinite || hasNonFinite (buffer, numChannels, numSamples))
        clearSignalState();
}

void GuipluginAudioProcessor::runDriveStage (juce::dsp::AudioBlock<float>& block, int numChannels,
                                             bool ultraMode, float drive)
{
    const auto numSamples = (int) block.getNumSamples();

    if (! ultraMode)
    {
        if (modelSelected)
            runModels (block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr,
                       numSamples, drive);
        return;
    }

    // The oversamplers were built for the prepared channels; a block with fewer
    // goes through a scratch copy with the missing channels silent.
    const auto useScratch = numChannels < preparedChannels;
    auto oversamplingBlock = block;

    if (useScratch)
    {
        for (int channel = 0; channel < preparedChannels; ++channel)
        {
            if (channel < numChannels)
                oversamplingScratch.copyFrom (channel, 0, block.getChannelPointer ((size_t) channel), numSamples);
            else
                oversamplingScratch.clear (channel, 0, numSamples);
        }

        oversamplingBlock = juce::dsp::AudioBlock<float> (oversamplingScratch).getSubBlock (0, (size_t) numSamples);
    }

    auto dryBlock = juce::dsp::AudioBlock<float> (dryBuffer).getSubBlock (0, (size_t) numSamples);

    auto upsampled = oversampler->processSamplesUp (oversamplingBlock);
    dryOversampler->processSamplesUp (dryBlock);

    if (modelSelected)
        runModels (upsampled.getChannelPointer (0), numChannels > 1 ? upsampled.getChannelPointer (1) : nullptr,
                   (int) upsampled.getNumSamples(), drive);

    oversampler->processSamplesDown (oversamplingBlock);
    dryOversampler->processSamplesDown (dryBlock);

    if (useScratch)
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::copy (block.getChannelPointer ((size_t) channel),
                                               oversamplingScratch.getReadPointer (channel), numSamples);
}

void GuipluginAudioProcessor::runModels (float* channel0, float* channel1, int numSamples, float drive) noexcept
{
    const auto run = [&] (DriveModel* model, float* samples)
    {
        if (model == nullptr || samples == nullptr)
            return;

        if (modelIsConditioned)
            model->processWithCondition (samples, drive, samples, numSamples);
        else
            model->process (samples, samples, numSamples);
    };

    run (currentLeftModel, channel0);
    run (currentRightModel, channel1);
}

void GuipluginAudioProcessor::applyTransitionStep (int countdown, juce::AudioBuffer<float>& buffer,
                                                   int numChannels) noexcept
{
    const auto numSamples = buffer.getNumSamples();

    const auto ramp = [&] (float start, float end)
    {
        if (numSamples < 1)
            return;

        for (int channel = 0; channel < numChannels; ++channel)
            buffer.applyGainRamp (channel, 0, numSamples, start, end);
    };

    const auto clear = [&]
    {
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.clear (channel, 0, numSamples);
    };

    switch (countdown)
    {
        case 12: ramp (1.0f, 0.75f); break;
        case 11: ramp (0.75f, 0.5f); break;
        case 10: ramp (0.5f, 0.25f); break;
        case 9:  ramp (0.25f, 0.0f); break;
        case 8:
            // The swap happens in silence; the new models then run for four
            // silent blocks before they are heard.
            currentLeftModel = pendingLeftModel;
            currentRightModel = pendingRightModel;
            dcBlockFilter.reset();
            modelIsConditioned = currentLeftModel != nullptr && currentLeftModel->inputSize > 1;
            clear();
            break;
        case 7:
        case 6:
        case 5:  clear(); break;
        case 4:  ramp (0.0f, 0.25f); break;
        case 3:  ramp (0.25f, 0.5f); break;
        case 2:  ramp (0.5f, 0.75f); break;
        case 1:  ramp (0.75f, 1.0f); break;
        default: break;
    }
}

void GuipluginAudioProcessor::clearSignalState() noexcept
{
    if (currentLeftModel != nullptr)
        currentLeftModel->reset();

    if (currentRightModel != nullptr)
        currentRightModel->reset();

    oversampler->reset();
    dryOversampler->reset();
    dcBlockFilter.reset();
    ultrasonicFilter.reset();
    lowPassFilter.reset();
    highPassFilter.reset();

    for (auto* band : { &lowShelfBand, &highBand, &lowMidBand, &highMidBand })
    {
        std::fill (band->ic1eq.begin(), band->ic1eq.end(), 0.0f);
        std::fill (band->ic2eq.begin(), band->ic2eq.end(), 0.0f);
    }

    inputDelay.reset();
    processedDelay.reset();
}

void GuipluginAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, numSamples);

    if (! isPrepared)
        return;

    const auto ultraMode = isOn (rawParameterValues[ultraButton]->load());
    const auto numChannels = juce::jmin (buffer.getNumChannels(), preparedChannels);

    reportLatencyFor (ultraMode);
    inputDelay.process (buffer.getArrayOfWritePointers(), numChannels, numSamples, ultraMode && ultraLatency > 0);

    if (hasNonFinite (buffer, numChannels, numSamples))
        inputDelay.reset();
}
