#include "presets/PresetBox.h"

#include <filesystem>
#include <system_error>

namespace duna
{
namespace
{
juce::String realPathOf (const juce::File& folder)
{
    std::error_code error;
    const auto canonical = std::filesystem::canonical (std::filesystem::u8path (folder.getFullPathName().toRawUTF8()), error);
    return error ? folder.getFullPathName() : juce::String::fromUTF8 (canonical.u8string().c_str());
}

// Full paths without regard to case (upper-case form), on every platform.
struct PathOrderIgnoringCase
{
    static int compareElements (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName());
    }
};
} // namespace

PresetBox::PresetBox (ProcessorPresetManager& managerToUse)
    : juce::ComboBox (juce::String()),
      presetManager (managerToUse),
      presetFolder (managerToUse.presetFolder),
      presetExtension (managerToUse.presetExtension)
{
    setTextWhenNothingSelected ("No Preset Selected");
    setTextWhenNoChoicesAvailable ("No Presets In Directory");
    onChange = [this] { presetSelectionChanged(); };

    {
        const juce::ScopedLock lock (presetManager.stateLock);
        bindStateValues();
        presetManager.valueTreeState->state.addListener (this);
    }

    refreshPresetList();
}

PresetBox::~PresetBox()
{
    // The two values hold listeners on the tree as well; they go while a host
    // thread is kept off it.
    const juce::ScopedLock lock (presetManager.stateLock);
    presetManager.valueTreeState->state.removeListener (this);
    currentPresetValue.referTo (juce::Value());
    presetModifiedValue.referTo (juce::Value());
    deferredWork.cancelPendingUpdate();
}

void PresetBox::bindStateValues()
{
    const juce::ScopedLock lock (presetManager.stateLock);
    auto& root = presetManager.valueTreeState->state;
    currentPresetValue.referTo (root.getPropertyAsValue (presetManager.currentPresetId, nullptr, true));
    presetModifiedValue.referTo (root.getPropertyAsValue (presetManager.presetModifiedId, nullptr, true));
}

void PresetBox::refreshPresetList()
{
    presetPaths.clear();
    listedFolders.clear();

    // No change notification: one would reload the selected preset from its
    // file and throw away whatever the user has not saved.
    clear (juce::dontSendNotification);

    addPresetsFromFolder (*getRootMenu(), presetFolder);
    nextItemId = 1;

    juce::String currentName;
    bool modified = false;

    {
        const juce::ScopedLock lock (presetManager.stateLock);
        currentName = currentPresetValue.toString();
        modified = (bool) presetModifiedValue.getValue();
    }

    setText (currentName, juce::dontSendNotification);

    if (modified)
        setText (getItemText (getSelectedItemIndex()) + "*", juce::dontSendNotification);
}

void PresetBox::addPresetsFromFolder (juce::PopupMenu& menu, const juce::File& folder)
{
    listedFolders.insert (realPathOf (folder));

    juce::Array<juce::File> presetFiles;
    PathOrderIgnoringCase order;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();

        if (file.hasFileExtension (presetExtension))
        {
            presetFiles.addSorted (order, file);
        }
        else if (file.isDirectory())
        {
            // Each real folder is listed once, so links that form a cycle end.
            if (listedFolders.count (realPathOf (file)) != 0)
                continue;

            juce::PopupMenu subMenu;
            addPresetsFromFolder (subMenu, file);
            menu.addSubMenu (file.getFileNameWithoutExtension(), subMenu, true);
        }
    }

    for (const auto& file : presetFiles)
    {
        menu.addItem (nextItemId++, file.getFileNameWithoutExtension(), true, false);
        presetPaths.add (file.getFullPathName());
    }
}

void PresetBox::savePresetAs()
{
    presetManager.savePreset (this, juce::File());
    refreshPresetList();
}

void PresetBox::deletePreset()
{
    const auto index = getSelectedItemIndex();
    const auto path = index >= 0 ? presetPaths[index] : juce::String();
    const auto file = path.isNotEmpty() ? juce::File (path) : juce::File();

    if (! file.existsAsFile())
        return;

    // The trash lets a stray click be undone; without one the file goes for good.
    if (! file.moveToTrash())
        file.deleteFile();

    {
        const juce::ScopedLock lock (presetManager.stateLock);
        presetModifiedValue = false;
        currentPresetValue = juce::String();
    }

    refreshPresetList();
    setSelectedItemIndex (-1, juce::sendNotificationSync);
}

void PresetBox::selectNextPreset()
{
    const auto numItems = getNumItems();

    if (numItems == 0)
        return;

    setSelectedItemIndex ((getSelectedItemIndex() + 1) % numItems, juce::sendNotificationAsync);
}

void PresetBox::selectPreviousPreset()
{
    auto index = getSelectedItemIndex();

    if (index <= 0)
        index = getNumItems();

    setSelectedItemIndex (index - 1, juce::sendNotificationAsync);
}

void PresetBox::presetSelectionChanged()
{
    const juce::ScopedValueSetter<bool> loading (ignoreStateChanges, true);
    const auto index = getSelectedItemIndex();

    if (index == -1)
        return;

    const auto path = presetPaths[index];
    presetManager.loadPreset (path.isNotEmpty() ? juce::File (path) : juce::File());
}

void PresetBox::markPresetModified()
{
    if (ignoreStateChanges)
        return;

    auto root = presetManager.valueTreeState->state;

    if (! (bool) root.getPropertyAsValue (presetManager.presetModifiedId, nullptr, true).getValue())
        root.getPropertyAsValue (presetManager.presetModifiedId, nullptr, true) = true;
}

void PresetBox::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == presetManager.currentPresetId || property == presetManager.presetModifiedId)
        return;

    runOrDefer (markPending);
}

void PresetBox::valueTreeRedirected (juce::ValueTree&)
{
    // A restore replaces the tree; the two values would go on reading and
    // writing the old one.
    runOrDefer (rebindPending);
}

void PresetBox::runOrDefer (std::atomic<bool>& pending)
{
    pending = true;

    // The lock is only tried: a host thread may hold it while it waits for the
    // parameter tree's lock, which the message thread holds while it flushes
    // values into the tree and so calls this.
    if (juce::MessageManager::existsAndIsCurrentThread() && presetManager.stateLock.tryEnter())
    {
        runPending();
        presetManager.stateLock.exit();
        return;
    }

    deferredWork.triggerAsyncUpdate();
}

void PresetBox::runPendingLocked()
{
    const juce::ScopedLock lock (presetManager.stateLock);
    runPending();
}

void PresetBox::runPending()
{
    if (rebindPending.exchange (false))
        bindStateValues();

    if (markPending.exchange (false))
        markPresetModified();
}

} // namespace duna
