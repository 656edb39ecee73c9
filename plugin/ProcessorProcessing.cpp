#include "plugin/PluginProcessor.h"

#include "dsp/NonFinite.h"
#include "plugin/DriveMakeup.h"
#include "plugin/ModelSelection.h"

#include <cstdint>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

constexpr float ultrasonicFrequency = 20000.0f;
constexpr double gainRampSeconds = 0.5;

// The Butterworth design has no stable filter at or above half the rate, which
// 20 kHz reaches at 40 kHz and below. The cut-off stays within the same limit
// as the equaliser's designs, 0.46 of the rate, which leaves 44.1 kHz and
// above untouched.
float ultrasonicCutoffFor (double sampleRate)
{
    return (float) juce::jmin ((double) ultrasonicFrequency, 0.46 * sampleRate);
}

float decibelsToGain (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels);
}

// A switch is on when its value is not 0; a NaN counts as on.
bool isOn (float value) noexcept { return value != 0.0f; }

// True when some sample of the channels from firstChannel up to numChannels is
// infinite or NaN; cheap enough to run on every block.
bool hasNonFinite (const juce::AudioBuffer<float>& buffer, int firstChannel, int numChannels, int numSamples) noexcept
{
    std::uint32_t found = 0;

    for (int channel = firstChannel; channel < numChannels; ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < numSamples; ++i)
            found |= duna::nonFiniteBit (samples[i]);
    }

    return found != 0;
}

// A delay's output, or only its memory, follows the block.
void delayIf (duna::BlockDelay& delay, const duna::ChannelView& block, bool writeOutput) noexcept
{
    if (writeOutput)
        delay.process (block);
    else
        delay.follow (block);
}

} // namespace

void GuipluginAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A size of 0 would leave nothing to process a block in pieces with.
    const auto maximumBlockSize = juce::jmax (1, samplesPerBlock);
    const auto numChannels = juce::jmax (1, getTotalNumOutputChannels());
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) numChannels };

    *ultrasonicFilter.coefficients = *Coefficients::makeLowPass (sampleRate, ultrasonicCutoffFor (sampleRate));
    const auto ultraMode = isOn (parameterValue ("ultraButton"));
    drive.prepare (spec, duna::driveTypeFromValue (parameterValue ("driveTypeKnob")), ultraMode);

    // The paths around the oversamplers are delayed by their latency.
    for (auto* delay : { &inputDelay, &processedDelay })
        delay->setDelaySamples (drive.getUltraLatency());
    for (auto* gain : gainStages())
        gain->setRampDurationSeconds (gainRampSeconds);

    forEachStage ([&spec] (auto& stage) { stage.prepare (spec); });

    dryBuffer.setSize (numChannels, maximumBlockSize, false, false, false);

    // Hosts read the latency right after prepare, so it is set here directly.
    reportLatencyFor (ultraMode);
    setLatencySamples (ultraMode ? drive.getUltraLatency() : 0);

    preparedBlockSize = maximumBlockSize;
    preparedChannels = numChannels;

    isPrepared = true;
    transitionCountdown.store (3);
}

void GuipluginAudioProcessor::releaseResources()
{
    equaliser.reset();
    equaliser.glideFromUnityAfterNextPrepare();
    dcBlockFilter.reset();
    ultrasonicFilter.reset();

    isPrepared = false;
}

void GuipluginAudioProcessor::reportLatencyFor (bool ultraMode)
{
    // Called on the audio thread: the processing follows the new latency at
    // once, the host hears of it from the message thread.
    latencyAnnouncer.request (ultraMode ? drive.getUltraLatency() : 0);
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

float GuipluginAudioProcessor::parameterValue (std::string_view id) const noexcept
{
    return rawParameterValues[duna::parameterIndex (id)]->load();
}

GuipluginAudioProcessor::BlockParameters GuipluginAudioProcessor::readParameters() const noexcept
{
    // Each row is found when compiling (a template argument is a constant), so a
    // block reads its parameters without searching the table.
    using duna::parameterIndex;

    BlockParameters p;
    p.powerOn = isOn (parameterAt<parameterIndex ("powerButton")>());
    p.ultraMode = isOn (parameterAt<parameterIndex ("ultraButton")>());
    p.driveOn = isOn (parameterAt<parameterIndex ("DriveButton")>());
    p.driveType = duna::driveTypeFromValue (parameterAt<parameterIndex ("driveTypeKnob")>());
    p.drive = parameterAt<parameterIndex ("driveKnob")>();
    p.inputTrimDb = parameterAt<parameterIndex ("intrimKnob")>();
    p.outputTrimDb = parameterAt<parameterIndex ("outtrimKnob")>();
    p.wetLevel = parameterAt<parameterIndex ("drymixKnob")>() / 100.0f;

    auto& eq = p.equaliser;
    auto& lowShelf = eq.bands[duna::lowShelfBand];
    lowShelf.gainDb = parameterAt<parameterIndex ("LFKnob")>();
    lowShelf.selector = parameterAt<parameterIndex ("LFFreqKnob")>();
    lowShelf.on = isOn (parameterAt<parameterIndex ("LFButton")>());

    auto& lowMid = eq.bands[duna::lowMidBand];
    lowMid.gainDb = parameterAt<parameterIndex ("LMKnob")>();
    lowMid.selector = parameterAt<parameterIndex ("LMFreqKnob")>();
    lowMid.q = parameterAt<parameterIndex ("LMQKnob")>();
    lowMid.on = isOn (parameterAt<parameterIndex ("LMButton")>());

    auto& highMid = eq.bands[duna::highMidBand];
    highMid.gainDb = parameterAt<parameterIndex ("HMKnob")>();
    highMid.selector = parameterAt<parameterIndex ("HMFreqKnob")>();
    highMid.q = parameterAt<parameterIndex ("HMQKnob")>();
    highMid.on = isOn (parameterAt<parameterIndex ("HMButton")>());

    auto& high = eq.bands[duna::highBand];
    high.gainDb = parameterAt<parameterIndex ("HFKnob")>();
    high.selector = parameterAt<parameterIndex ("HFFreqKnob")>();
    high.on = isOn (parameterAt<parameterIndex ("HFButton")>());

    eq.lowPassCutoff = parameterAt<parameterIndex ("lpKnob")>();
    eq.highPassCutoff = parameterAt<parameterIndex ("hpKnob")>();
    eq.filtersOn = isOn (parameterAt<parameterIndex ("LPHPButton")>());
    return p;
}

void GuipluginAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (buffer.getNumChannels(), preparedChannels);
    const auto parameters = readParameters();

    reportLatencyFor (parameters.ultraMode);

    if (! parameters.powerOn)
    {
        holdWhilePoweredOff (buffer, numChannels, parameters.ultraMode);
        return;
    }

    const auto delayUndriven = parameters.ultraMode && drive.getUltraLatency() > 0 && ! parameters.driveOn;

    drive.followSelection (parameters.driveType, parameters.ultraMode);
    const auto inputNonFinite = trimAndKeepDryShare (buffer, numChannels, parameters, delayUndriven);
    delayIf (processedDelay, duna::ChannelView::of (buffer, numChannels), delayUndriven);

    if (parameters.driveOn && numChannels > 0)
    {
        auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) numChannels);
        auto dryBlock = juce::dsp::AudioBlock<float> (dryBuffer).getSubsetChannelBlock (0, (size_t) numChannels);
        drive.process (block, dryBlock, numChannels, parameters.ultraMode, parameters.drive);
    }

    applyFixedFilters (buffer, numChannels);
    equaliser.setSettings (parameters.equaliser);
    equaliser.process (duna::ChannelView::of (buffer, numChannels));

    // The new models start on a DC filter that has not seen the old ones.
    if (drive.processFade (buffer, numChannels))
        dcBlockFilter.reset();

    mixAndTrim (buffer, numChannels, parameters);
    const auto meteredNonFinite = levelMeter.process (duna::ChannelView::of (buffer, numChannels));

    // A non-finite sample would stay in every recursive state for good; once it
    // is out of the input, the chain starts again from silence. The meter has
    // looked at the first two channels.
    if (inputNonFinite || meteredNonFinite || hasNonFinite (buffer, 2, numChannels, numSamples))
        clearSignalState();
}

void GuipluginAudioProcessor::holdWhilePoweredOff (juce::AudioBuffer<float>& buffer, int numChannels, bool ultraMode)
{
    // Frozen: only the latency that Ultra Mode reports is kept. A non-finite
    // input sample is dropped from the delay before it comes out.
    const auto numSamples = buffer.getNumSamples();
    const auto inputNonFinite = hasNonFinite (buffer, 0, numChannels, numSamples);
    delayIf (inputDelay, duna::ChannelView::of (buffer, numChannels), ultraMode && drive.getUltraLatency() > 0);

    if (inputNonFinite)
        inputDelay.reset();
}

bool GuipluginAudioProcessor::trimAndKeepDryShare (juce::AudioBuffer<float>& buffer, int numChannels,
                                                   const BlockParameters& parameters, bool dryDelayed)
{
    driveGain.setGainLinear (parameters.driveOn ? parameters.drive : 1.0f);
    inputGain.setGainLinear (inputGainFromDecibels (parameters.inputTrimDb, decibelsToGain));

    // The dry buffer keeps the prepared channel count so that its oversampler
    // always sees all channels.
    const auto numSamples = buffer.getNumSamples();
    dryBuffer.setSize (preparedChannels, numSamples, false, false, true);

    for (int channel = numChannels; channel < preparedChannels; ++channel)
        dryBuffer.clear (channel, 0, numSamples);

    const auto inputNonFinite = gainpass::apply (duna::ChannelView::of (buffer, numChannels),
                                                 dryBuffer.getArrayOfWritePointers(), inputGain, driveGain);
    delayIf (inputDelay, duna::ChannelView::of (dryBuffer, numChannels), dryDelayed);
    return inputNonFinite;
}

void GuipluginAudioProcessor::applyFixedFilters (juce::AudioBuffer<float>& buffer, int numChannels)
{
    const auto block = duna::ChannelView::of (buffer, numChannels);
    dcBlockFilter.process (block);
    ultrasonicFilter.process (block);
}

void GuipluginAudioProcessor::mixAndTrim (juce::AudioBuffer<float>& buffer, int numChannels,
                                          const BlockParameters& parameters)
{
    // The make-up undoes the drive type's level at this Drive setting.
    float driveOffset = 0.0f;

    if (parameters.driveType >= 0)
    {
        driveSlope = duna::driveCalibration (parameters.driveType).slope;

        if (parameters.driveOn)
            driveOffset = duna::driveCalibration (parameters.driveType).offset;
    }

    dryGain.setGainLinear (1.0f - parameters.wetLevel);
    const auto makeupGainOf = [] (float slope, float offset, float driveValue)
    { return decibelsToGain (duna::makeupDecibels (slope, offset, driveValue)); };

    makeupGain.setGainLinear (makeupGainFromCalibration.of (makeupGainOf, driveSlope, driveOffset, parameters.drive));
    wetGain.setGainLinear (parameters.wetLevel);
    outputGain.setGainLinear (outputGainFromDecibels (parameters.outputTrimDb, decibelsToGain));

    // The make-up applies to the processed share only, and only while the drive
    // stage runs; its target follows the knobs all the same.
    gainpass::mix (duna::ChannelView::of (buffer, numChannels), dryBuffer.getArrayOfReadPointers(), wetGain,
                   parameters.driveOn ? &makeupGain : nullptr, dryGain, outputGain);
}

void GuipluginAudioProcessor::clearSignalState() noexcept
{
    drive.reset();
    forEachSignalStage ([] (auto& stage) { stage.reset(); });
}

void GuipluginAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, numSamples);

    if (! isPrepared)
        return;

    const auto ultraMode = isOn (parameterAt<duna::parameterIndex ("ultraButton")>());
    const auto numChannels = juce::jmin (buffer.getNumChannels(), preparedChannels);

    reportLatencyFor (ultraMode);
    delayIf (inputDelay, duna::ChannelView::of (buffer, numChannels), ultraMode && drive.getUltraLatency() > 0);

    // Looked for on the way out: the host's own bypass hands a non-finite
    // sample back as it came, only delayed, and the delay starts clean after it.
    if (hasNonFinite (buffer, 0, numChannels, numSamples))
        inputDelay.reset();
}
