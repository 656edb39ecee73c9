#include "plugin/PluginProcessor.h"

#include "dsp/NonFinite.h"
#include "plugin/ModelSelection.h"

#include <cstdint>

namespace duna
{
namespace
{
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
            found |= nonFiniteBit (samples[i]);
    }

    return found != 0;
}

bool hasNonFinite (const ChannelView& block) noexcept
{
    std::uint32_t found = 0;

    for (int channel = 0; channel < block.numChannels; ++channel)
        for (int i = 0; i < block.numSamples; ++i)
            found |= nonFiniteBit (block[channel][i]);

    return found != 0;
}

} // namespace

void GuipluginAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A size of 0 would leave nothing to process a block in pieces with.
    const auto maximumBlockSize = juce::jmax (1, samplesPerBlock);
    const auto numChannels = juce::jmax (1, getTotalNumOutputChannels());
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) numChannels };

    // The drive stage chooses its model from the drive type and Ultra Mode.
    drive.setSettings (readDriveSettings());

    for (auto* gain : gainStages())
        gain->setRampDurationSeconds (gainRampSeconds);

    forEachStage ([&spec] (auto& stage) { stage.prepare (spec); });

    dryBuffer.setSize (numChannels, maximumBlockSize, false, false, false);

    // Hosts read the latency right after prepare, so it is set here directly.
    reportLatency();
    setLatencySamples (drive.getLatencySamples());

    preparedBlockSize = maximumBlockSize;
    preparedChannels = numChannels;

    isPrepared = true;
}

void GuipluginAudioProcessor::releaseResources()
{
    equaliser.reset();
    equaliser.glideFromUnityAfterNextPrepare();
    drive.release();

    isPrepared = false;
}

void GuipluginAudioProcessor::reportLatency()
{
    // Called on the audio thread: the processing follows the new latency at
    // once, the host hears of it from the message thread.
    latencyAnnouncer.request (drive.getLatencySamples());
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
    return rawParameterValues[parameterIndex (id)]->load();
}

DriveStage::Settings GuipluginAudioProcessor::readDriveSettings() const noexcept
{
    DriveStage::Settings settings;
    settings.enabled = isOn (parameterAt<parameterIndex ("DriveButton")>());
    settings.ultraMode = isOn (parameterAt<parameterIndex ("ultraButton")>());
    settings.driveType = driveTypeFromValue (parameterAt<parameterIndex ("driveTypeKnob")>());
    settings.drive = parameterAt<parameterIndex ("driveKnob")>();
    return settings;
}

GuipluginAudioProcessor::BlockParameters GuipluginAudioProcessor::readParameters() const noexcept
{
    // Each row is found when compiling (a template argument is a constant), so a
    // block reads its parameters without searching the table.
    BlockParameters p;
    p.powerOn = isOn (parameterAt<parameterIndex ("powerButton")>());
    p.drive = readDriveSettings();
    p.inputTrimDb = parameterAt<parameterIndex ("intrimKnob")>();
    p.outputTrimDb = parameterAt<parameterIndex ("outtrimKnob")>();
    p.wetLevel = parameterAt<parameterIndex ("drymixKnob")>() / 100.0f;

    auto& eq = p.equaliser;
    auto& lowShelf = eq.bands[lowShelfBand];
    lowShelf.gainDb = parameterAt<parameterIndex ("LFKnob")>();
    lowShelf.selector = parameterAt<parameterIndex ("LFFreqKnob")>();
    lowShelf.on = isOn (parameterAt<parameterIndex ("LFButton")>());

    auto& lowMid = eq.bands[lowMidBand];
    lowMid.gainDb = parameterAt<parameterIndex ("LMKnob")>();
    lowMid.selector = parameterAt<parameterIndex ("LMFreqKnob")>();
    lowMid.q = parameterAt<parameterIndex ("LMQKnob")>();
    lowMid.on = isOn (parameterAt<parameterIndex ("LMButton")>());

    auto& highMid = eq.bands[highMidBand];
    highMid.gainDb = parameterAt<parameterIndex ("HMKnob")>();
    highMid.selector = parameterAt<parameterIndex ("HMFreqKnob")>();
    highMid.q = parameterAt<parameterIndex ("HMQKnob")>();
    highMid.on = isOn (parameterAt<parameterIndex ("HMButton")>());

    auto& high = eq.bands[highBand];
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
    const auto block = ChannelView::of (buffer, preparedChannels);
    const auto parameters = readParameters();

    drive.setSettings (parameters.drive);
    reportLatency();

    if (! parameters.powerOn)
    {
        holdWhilePoweredOff (block);
        return;
    }

    // The dry buffer keeps the prepared channel count so that its oversampler
    // always sees all channels.
    dryBuffer.setSize (preparedChannels, block.numSamples, false, false, true);

    for (int channel = block.numChannels; channel < preparedChannels; ++channel)
        dryBuffer.clear (channel, 0, block.numSamples);

    const auto dry = ChannelView::of (dryBuffer, block.numChannels);

    drive.startBlock();
    const auto inputNonFinite = trimAndKeepDryShare (block, dry, parameters);
    drive.process (block, dry);

    equaliser.setSettings (parameters.equaliser);
    equaliser.process (block);

    drive.processFade (block);
    mixAndTrim (block, dry, parameters);
    const auto meteredNonFinite = levelMeter.process (block);

    // A non-finite sample would stay in every recursive state for good; once it
    // is out of the input, the chain starts again from silence. The meter has
    // looked at the first two channels.
    if (inputNonFinite || meteredNonFinite || hasNonFinite (buffer, 2, block.numChannels, block.numSamples))
        clearSignalState();
}

void GuipluginAudioProcessor::holdWhilePoweredOff (const ChannelView& block)
{
    // Frozen: only the latency that Ultra Mode reports is kept. A non-finite
    // input sample is dropped from the delay before it comes out.
    const auto inputNonFinite = hasNonFinite (block);
    drive.passUnprocessed (block);

    if (inputNonFinite)
        drive.clearUnprocessedDelay();
}

bool GuipluginAudioProcessor::trimAndKeepDryShare (const ChannelView& block, const ChannelView& dry,
                                                   const BlockParameters& parameters)
{
    inputGain.setGainLinear (inputGainFromDecibels (parameters.inputTrimDb, decibelsToGain));
    return gainpass::apply (block, dry.channels, inputGain, drive.preGain());
}

void GuipluginAudioProcessor::mixAndTrim (const ChannelView& block, const ChannelView& dry,
                                          const BlockParameters& parameters)
{
    dryGain.setGainLinear (1.0f - parameters.wetLevel);
    wetGain.setGainLinear (parameters.wetLevel);
    outputGain.setGainLinear (outputGainFromDecibels (parameters.outputTrimDb, decibelsToGain));

    gainpass::mix (block, dry.channels, wetGain, drive.makeup(), dryGain, outputGain);
}

void GuipluginAudioProcessor::clearSignalState() noexcept
{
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

    const auto block = ChannelView::of (buffer, preparedChannels);

    drive.setSettings (readDriveSettings());
    reportLatency();
    drive.passUnprocessed (block);

    // Looked for on the way out: the host's own bypass hands a non-finite
    // sample back as it came, only delayed, and the delay starts clean after it.
    if (hasNonFinite (block))
        drive.clearUnprocessedDelay();
}

} // namespace duna
