#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace duna
{
// Keeps presets as files: the preset folder and its "Default" preset, the two
// preset properties on the root of the parameter tree, saving the processor's
// state into a file and loading a file's state into the processor. It knows no
// window: a preset box reads its members and listens to the tree it keeps, which
// tells the box when a load replaces it.
class ProcessorPresetManager
{
public:
    ProcessorPresetManager (juce::AudioProcessor& processorToUse,
                            juce::AudioProcessorValueTreeState* treeToUse,
                            juce::CriticalSection& stateLockToUse,
                            const juce::File& folder,
                            const juce::String& extension);

    // Saves the current state into the file; an empty file asks the user for one.
    // The listener, when given, is not told of the two preset property changes.
    // Returns whether the file now holds the state.
    bool savePreset (juce::ValueTree::Listener* listenerToExclude, juce::File file);

    // Loads the file into the processor; a file that does not exist asks the user
    // for one.
    void loadPreset (juce::File file);

    juce::AudioProcessor& processor;
    // Reached at every use and never copied: a state restore replaces the tree.
    juce::AudioProcessorValueTreeState* valueTreeState;
    const juce::Identifier presetModifiedId { "Preset_Has_Been_Modified" };
    const juce::Identifier currentPresetId { "Current_Selected_Preset" };
    // The processor's lock over the live parameter tree: a host may save or
    // restore the state on its own thread, so everything that reads or writes
    // the tree or its listeners outside the tree's own flush holds it.
    juce::CriticalSection& stateLock;
    juce::File presetFolder;
    juce::String presetExtension;

private:
    void setPresetProperties (juce::ValueTree::Listener* listenerToExclude, const juce::var& name, const juce::var& modified);

    JUCE_DECLARE_NON_COPYABLE (ProcessorPresetManager)
};

} // namespace duna
