/*
 * Drives one plug-in processor without a real host, and reads a plug-in's description from a
 * separate short-lived instance. Construction fixes the bus layout and the sample rate and makes a
 * first preparation, so blocks can be processed straight away. After that, the block path compares
 * each length with the last one and with the longest prepared, and either announces the change or
 * prepares again. Parameter access takes plain values and converts them to and from the normalised
 * 0 to 1 that the processor holds.
 */
#include "host/StandInHost.h"

#include "plugin/PluginProcessor.h"

#include <stdexcept>

namespace duna::host
{

namespace
{
juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

PluginDescription describePlugin()
{
    // This instance is only queried, never prepared for playback, and is deleted on return, so the
    // description must hold copies.
    std::unique_ptr<juce::AudioProcessor> scanInstance (createPluginFilter());

    PluginDescription description;
    description.name = scanInstance->getName();
    description.acceptsMidi = scanInstance->acceptsMidi();
    description.producesMidi = scanInstance->producesMidi();

    const std::pair<const char*, juce::AudioChannelSet> sets[] = {
        { "mono", juce::AudioChannelSet::mono() },
        { "stereo", juce::AudioChannelSet::stereo() },
    };

    for (const auto& [inName, inSet] : sets)
        for (const auto& [outName, outSet] : sets)
            if (scanInstance->checkBusesLayoutSupported (makeLayout (inSet, outSet)))
                description.supportedLayouts.add (juce::String (inName) + " -> " + outName);

    for (auto* parameter : scanInstance->getParameters())
    {
        ParameterInfo info;

        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            info.id = withId->getParameterID();

        info.name = parameter->getName (1024);
        info.label = parameter->getLabel();

        // A parameter without a range keeps the defaults of ParameterInfo: 0 to 1, step 0, default
        // 0.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto& range = ranged->getNormalisableRange();
            info.start = range.start;
            info.end = range.end;
            info.step = range.interval;
            // The default is reported normalised, so it is converted to match start and end: 0.5
            // on a linear range of 0 to 10 becomes 5.
            info.defaultValue = range.convertFrom0to1 (ranged->getDefaultValue());
        }

        info.isBoolean = parameter->isBoolean();
        description.parameters.push_back (info);
    }

    return description;
}

StandInHost::StandInHost (double rate, int channels)
    : processor (createPluginFilter()), sampleRate (rate), numChannels (channels)
{
    // A throw from here on destroys the processor through its unique_ptr, but the destructor body
    // does not run, so releaseResources is not called.
    if (channels != 1 && channels != 2)
        throw std::invalid_argument ("the stand-in host runs mono or stereo only");

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    if (! processor->setBusesLayout (makeLayout (set, set)))
        throw std::invalid_argument ("the processor refuses the " + set.getDescription().toStdString() + " layout");

    processor->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    // Matches the size prepared next, so a first block of 1024 samples announces nothing while one
    // of 512 does.
    lastBlockSize = minimumBlockSize;
    prepare (minimumBlockSize);
}

StandInHost::~StandInHost()
{
    processor->releaseResources();
}

void StandInHost::prepare (int blockSize)
{
    // Later preparations never shrink below the longest block prepared so far.
    preparedBlockSize = juce::jmax (preparedBlockSize, blockSize);
    processor->setRateAndBufferSizeDetails (sampleRate, preparedBlockSize);
    processor->prepareToPlay (sampleRate, preparedBlockSize);
}

void StandInHost::process (juce::AudioBuffer<float>& buffer)
{
    jassert (buffer.getNumChannels() == numChannels);

    const juce::ScopedLock lock (processor->getCallbackLock());
    const auto blockSize = buffer.getNumSamples();

    // As the production wrapper does: every change of block length is announced
    // to the processor, but only a block longer than any prepared so far gets a
    // new preparation, here on the audio thread inside the callback lock.
    if (blockSize != lastBlockSize)
    {
        // With blocks of 512, 2048 and 512 after construction, the first is only announced, the
        // second raises the prepared size from 1024 to 2048, and the third is again only
        // announced.
        lastBlockSize = blockSize;
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);

        if (blockSize > preparedBlockSize)
            prepare (blockSize);
    }

    if (bypassed)
        processor->processBlockBypassed (buffer, midi);
    else
        processor->processBlock (buffer, midi);

    // The buffer is a member used for both input and output, so events left by the processor would
    // otherwise be fed back to it with the next block.
    midi.clear();
}

void StandInHost::flushPendingParameterChanges()
{
    // Copying the parameter tree's state flushes the pending values first.
    if (auto* plugin = dynamic_cast<GuipluginAudioProcessor*> (processor.get()))
        plugin->getValueTreeState().copyState();
}

int StandInHost::getLatencySamples() const
{
    // Off the message thread, or with no message manager, the announcement is skipped and the last
    // announced latency is returned.
    if (juce::MessageManager::existsAndIsCurrentThread())
        if (auto* plugin = dynamic_cast<GuipluginAudioProcessor*> (processor.get()))
            plugin->announcePendingLatency();

    return processor->getLatencySamples();
}

juce::MemoryBlock StandInHost::getStateChunk()
{
    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);
    return chunk;
}

void StandInHost::setStateChunk (const void* data, int sizeInBytes)
{
    processor->setStateInformation (data, sizeInBytes);
}

bool StandInHost::setParameter (const juce::String& parameterId, float plainValue)
{
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == parameterId)
            {
                // The conversion snaps to the parameter's legal values first, so an out-of-range
                // value ends up at the nearest end and the call still returns true.
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
                return true;
            }

    return false;
}

std::optional<float> StandInHost::getParameter (const juce::String& parameterId) const
{
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == parameterId)
                return ranged->convertFrom0to1 (ranged->getValue());

    return std::nullopt;
}

} // namespace duna::host
