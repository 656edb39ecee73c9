#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Placeholder until the preset manager lands.
class ProcessorPresetManager
{
public:
    ProcessorPresetManager (juce::AudioProcessor& processorToUse,
                            juce::AudioProcessorValueTreeState* treeToUse,
                            const juce::File& folder,
                            const juce::String& extension)
        : processor (processorToUse), valueTreeState (treeToUse), presetFolder (folder), presetExtension (extension)
    {
    }

    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState* valueTreeState;
    juce::File presetFolder;
    juce::String presetExtension;
};
