#include "presets/ProcessorPresetManager.h"

#include "io/SafeFile.h"
#include "presets/PresetFileDialog.h"
#include "presets/StateBlobValidator.h"

namespace duna
{
ProcessorPresetManager::ProcessorPresetManager (juce::AudioProcessor& processorToUse,
                                                juce::AudioProcessorValueTreeState* treeToUse,
                                                juce::CriticalSection& stateLockToUse,
                                                const juce::File& folder,
                                                const juce::String& extension)
    : processor (processorToUse), valueTreeState (treeToUse), stateLock (stateLockToUse),
      presetFolder (folder), presetExtension (extension)
{
    if (! presetFolder.exists())
        presetFolder.createDirectory();

    {
        const juce::ScopedLock lock (stateLock);
        auto& root = valueTreeState->state;
        root.setProperty (currentPresetId, "Default", nullptr);
        root.setProperty (presetModifiedId, false, nullptr);
    }

    const auto defaultPreset = presetFolder.getChildFile ("Default" + presetExtension);

    if (! defaultPreset.existsAsFile())
        savePreset (nullptr, defaultPreset);
}

void ProcessorPresetManager::setPresetProperties (juce::ValueTree::Listener* listenerToExclude,
                                                  const juce::var& name,
                                                  const juce::var& modified)
{
    // With no listener to exclude this is a plain setProperty.
    auto& root = valueTreeState->state;
    root.setPropertyExcludingListener (listenerToExclude, currentPresetId, name, nullptr);
    root.setPropertyExcludingListener (listenerToExclude, presetModifiedId, modified, nullptr);
}

bool ProcessorPresetManager::savePreset (juce::ValueTree::Listener* listenerToExclude, juce::File file)
{
    if (file == juce::File())
    {
        PresetFileDialogRequest request;
        request.mode = PresetFileDialogRequest::Mode::save;
        request.title = "Choose output file location...";
        request.initialFile = presetFolder.getNonexistentChildFile ("New Preset", presetExtension, true);
        request.filePattern = "*" + presetExtension;

        if (auto& dialog = presetFileDialog())
            file = dialog (request);

        if (file == juce::File())
            return false;
    }

    // A name typed without the extension would be saved where the list never
    // shows it.
    if (! file.hasFileExtension (presetExtension))
        file = file.getSiblingFile (file.getFileName() + presetExtension);

    bool hadName = false, hadModified = false;
    juce::var oldName, oldModified;
    juce::MemoryBlock blob;

    {
        const juce::ScopedLock lock (stateLock);

        // Parameter changes still on their way into the tree land now, before the
        // preset properties are set: otherwise the flush inside the state copy below
        // would mark the preset that is being saved as modified.
        valueTreeState->copyState();

        auto& root = valueTreeState->state;
        hadName = root.hasProperty (currentPresetId);
        hadModified = root.hasProperty (presetModifiedId);
        oldName = root.getProperty (currentPresetId);
        oldModified = root.getProperty (presetModifiedId);

        // The properties go into the tree before the state is taken, so the file
        // names itself and is unmodified.
        setPresetProperties (listenerToExclude, file.getFileNameWithoutExtension(), false);
        processor.getStateInformation (blob);
    }

    // Written beside the target and renamed into place only when complete, so a
    // failed write leaves the old file, and two saves of one name at once each
    // publish one whole blob.
    if (safefile::replaceWithData (file, blob.getData(), blob.getSize()))
        return true;

    // The old file is still there, so the tree keeps naming it.
    const juce::ScopedLock lock (stateLock);

    auto restore = [this, listenerToExclude] (const juce::Identifier& id, bool had, const juce::var& old)
    {
        auto& current = valueTreeState->state;

        if (had)
            current.setPropertyExcludingListener (listenerToExclude, id, old, nullptr);
        else
            current.removeProperty (id, nullptr);
    };

    restore (currentPresetId, hadName, oldName);
    restore (presetModifiedId, hadModified, oldModified);
    return false;
}

void ProcessorPresetManager::loadPreset (juce::File file)
{
    if (! file.exists())
    {
        PresetFileDialogRequest request;
        request.mode = PresetFileDialogRequest::Mode::open;
        request.title = "Choose preset...";
        request.initialFile = presetFolder;
        request.filePattern = "*" + presetExtension;

        if (auto& dialog = presetFileDialog())
        {
            const auto chosen = dialog (request);

            if (chosen != juce::File())
                file = chosen;
        }
    }

    // A FIFO or device named like a preset would block the message thread or
    // never end; such files and files larger than any state blob are not read.
    juce::MemoryBlock bytes;

    if (safefile::readRegularFile (file, StateBlobValidator::maximumSize, bytes) == safefile::ReadResult::ok)
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
}

} // namespace duna
