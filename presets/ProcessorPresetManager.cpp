#include "presets/ProcessorPresetManager.h"

#include "plugin/StateBlobValidator.h"
#include "presets/PresetBox.h"
#include "presets/PresetFileDialog.h"

#include <filesystem>
#include <system_error>

namespace
{
// Writes the bytes beside the target first and only then puts them in the
// target's place, so a failed write (full disk, no permission) leaves the old
// file as it was.
bool replaceFileContents (const juce::File& target, const juce::MemoryBlock& bytes)
{
    const auto temporary = target.getParentDirectory()
                               .getNonexistentChildFile ("." + target.getFileName(), ".tmp", false);
    bool written = false;

    {
        // No buffer: every write reaches the file at once, so its result is the
        // real one (a buffered stream drops the result of its final flush).
        juce::FileOutputStream out (temporary, 0);

        if (out.openedOk() && out.write (bytes.getData(), bytes.getSize()))
        {
            out.flush();
            written = out.getStatus().wasOk();
        }
    }

    if (written)
    {
        // rename() replaces the target in one step; the old file is never
        // deleted ahead of the new one.
        std::error_code error;
        std::filesystem::rename (std::filesystem::u8path (temporary.getFullPathName().toRawUTF8()),
                                 std::filesystem::u8path (target.getFullPathName().toRawUTF8()),
                                 error);
        written = ! error;
    }

    if (! written)
        temporary.deleteFile();

    return written;
}
} // namespace

ProcessorPresetManager::ProcessorPresetManager (juce::AudioProcessor& processorToUse,
                                                juce::AudioProcessorValueTreeState* treeToUse,
                                                const juce::File& folder,
                                                const juce::String& extension)
    : processor (processorToUse), valueTreeState (treeToUse), presetFolder (folder), presetExtension (extension)
{
    if (! presetFolder.exists())
        presetFolder.createDirectory();

    auto& root = valueTreeState->state;
    root.setProperty (currentPresetId, "Default", nullptr);
    root.setProperty (presetModifiedId, false, nullptr);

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

    // Parameter changes still on their way into the tree land now, before the
    // preset properties are set: otherwise the flush inside the state copy below
    // would mark the preset that is being saved as modified.
    valueTreeState->copyState();

    auto& root = valueTreeState->state;
    const auto hadName = root.hasProperty (currentPresetId);
    const auto hadModified = root.hasProperty (presetModifiedId);
    const auto oldName = root.getProperty (currentPresetId);
    const auto oldModified = root.getProperty (presetModifiedId);

    // The properties go into the tree before the state is taken, so the file
    // names itself and is unmodified.
    setPresetProperties (listenerToExclude, file.getFileNameWithoutExtension(), false);

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    if (replaceFileContents (file, blob))
        return true;

    // The old file is still there, so the tree keeps naming it.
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

void ProcessorPresetManager::loadPreset (juce::File file, PresetBox* box)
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

    if (! file.existsAsFile())
        return;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return;

    // A file larger than any state blob is not read into memory at all; like
    // any other unreadable content it changes nothing.
    if (in.getTotalLength() <= (juce::int64) StateBlobValidator::maximumSize)
    {
        juce::MemoryBlock bytes;
        in.readIntoMemoryBlock (bytes, (ssize_t) StateBlobValidator::maximumSize);
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
    }

    if (box != nullptr)
        box->bindStateValues();
}
