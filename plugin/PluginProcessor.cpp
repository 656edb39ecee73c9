/*
 * Sets up one plug-in instance and answers the host's standing questions about it, such as its
 * name, programs, MIDI use and channel layouts. The constructor builds in order of dependency: the
 * parameter tree first, then the preset manager and the cached value pointers, which both refer to
 * it. The audio code reads its settings through those pointers, so they must be in place before
 * the first prepare or block.
 */
#include "plugin/PluginProcessor.h"

namespace duna
{
GuipluginAudioProcessor::GuipluginAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    valueTreeState = std::make_unique<juce::AudioProcessorValueTreeState> (
        *this, nullptr, juce::Identifier ("DUNA"), createParameterLayout());

    const auto presetFolder = getPresetFolder();
    presetManager = std::make_unique<ProcessorPresetManager> (*this, valueTreeState.get(), stateLock,
                                                              presetFolder, ".zpf");

    // Peak comes before RMS and left before right, the order in which the header declares these
    // members.
    levelMeter.setReadings ({ &leftPeakLevel, &leftRmsLevel, &rightPeakLevel, &rightRmsLevel });

    // Entry i belongs to table row i, the index parameterAt uses, so reads on the audio thread
    // need no lookup by ID.
    for (size_t i = 0; i < numParameters; ++i)
        rawParameterValues[i] = valueTreeState->getRawParameterValue (juce::String (parameterTable[i].id.data()));
}

GuipluginAudioProcessor::~GuipluginAudioProcessor() = default;

const juce::String GuipluginAudioProcessor::getName() const { return "DUNA"; }

double GuipluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool GuipluginAudioProcessor::acceptsMidi() const { return false; }
bool GuipluginAudioProcessor::producesMidi() const { return false; }
bool GuipluginAudioProcessor::isMidiEffect() const { return false; }

// createEditor() is defined by the editor library (editor/EditorFactory.cpp):
// the processor's code never includes the editor's.

bool GuipluginAudioProcessor::hasEditor() const { return true; }

// One program is reported rather than none, because some hosts cope badly with zero; it has no
// name, and selecting it does nothing.
int GuipluginAudioProcessor::getNumPrograms() { return 1; }
int GuipluginAudioProcessor::getCurrentProgram() { return 0; }
void GuipluginAudioProcessor::setCurrentProgram (int) {}
const juce::String GuipluginAudioProcessor::getProgramName (int) { return {}; }
void GuipluginAudioProcessor::changeProgramName (int, const juce::String&) {}

bool GuipluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    // A disabled main output has an empty channel set, so it is refused here as well.
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // Input and output must match: stereo to stereo is accepted, mono to stereo is not.
    return output == layouts.getMainInputChannelSet();
}

juce::AudioProcessorValueTreeState& GuipluginAudioProcessor::getValueTreeState() { return *valueTreeState; }
ProcessorPresetManager& GuipluginAudioProcessor::getPresetManager() { return *presetManager; }

juce::File GuipluginAudioProcessor::getPresetFolder()
{
    // The Documents folder's permissions are deliberately left alone: on Linux and
    // macOS "clearing read-only" would make it writable by every user.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("MirelForge/Presets/DUNA/");
}

} // namespace duna

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The plug-in wrapper that calls this takes ownership and deletes the processor.
    return new duna::GuipluginAudioProcessor();
}
