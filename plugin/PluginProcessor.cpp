#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"

GuipluginAudioProcessor::GuipluginAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    loadDriveModels();

    valueTreeState = std::make_unique<juce::AudioProcessorValueTreeState> (
        *this, nullptr, juce::Identifier ("DUNA"), createParameterLayout());

    const auto presetFolder = getPresetFolder();
    presetManager = std::make_unique<ProcessorPresetManager> (*this, valueTreeState.get(), stateLock,
                                                              presetFolder, ".zpf");

    static constexpr const char* parameterIds[numParameters] = {
        "outtrimKnob", "intrimKnob", "drymixKnob", "driveKnob", "driveTypeKnob", "lpKnob", "hpKnob",
        "LFKnob", "HFKnob", "LFFreqKnob", "HFFreqKnob", "LMFreqKnob", "HMFreqKnob", "HMQKnob", "LMQKnob",
        "LMKnob", "HMKnob", "powerButton", "ultraButton", "DriveButton", "LPHPButton", "LFButton",
        "HFButton", "LMButton", "HMButton"
    };

    for (int i = 0; i < numParameters; ++i)
        rawParameterValues[(size_t) i] = valueTreeState->getRawParameterValue (parameterIds[i]);
}

GuipluginAudioProcessor::~GuipluginAudioProcessor() = default;

const juce::String GuipluginAudioProcessor::getName() const { return "DUNA"; }

double GuipluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool GuipluginAudioProcessor::acceptsMidi() const { return false; }
bool GuipluginAudioProcessor::producesMidi() const { return false; }
bool GuipluginAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* GuipluginAudioProcessor::createEditor()
{
    return new GuipluginAudioProcessorEditor (*this);
}

bool GuipluginAudioProcessor::hasEditor() const { return true; }

int GuipluginAudioProcessor::getNumPrograms() { return 1; }
int GuipluginAudioProcessor::getCurrentProgram() { return 0; }
void GuipluginAudioProcessor::setCurrentProgram (int) {}
const juce::String GuipluginAudioProcessor::getProgramName (int) { return {}; }
void GuipluginAudioProcessor::changeProgramName (int, const juce::String&) {}

bool GuipluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return output == layouts.getMainInputChannelSet();
}

juce::AudioProcessorValueTreeState& GuipluginAudioProcessor::getValueTreeState() { return *valueTreeState; }
ProcessorPresetManager& GuipluginAudioProcessor::getPresetManager() { return *presetManager; }
void GuipluginAudioProcessor::editorClosed() {}

juce::File GuipluginAudioProcessor::getPresetFolder()
{
    // The Documents folder's permissions are deliberately left alone: on Linux and
    // macOS "clearing read-only" would make it writable by every user.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("MirelForge/Presets/DUNA/");
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GuipluginAudioProcessor();
}
