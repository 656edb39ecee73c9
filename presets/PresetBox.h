#pragma once

#include "presets/ProcessorPresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <set>

namespace duna
{
// The preset bar's combo box: lists the preset folder (sub-folders as
// sub-menus), shows the current preset's name with "*" when it has been
// modified, loads the chosen preset, and carries the save-as, delete, previous
// and next actions of the editor's preset buttons. As a listener on the
// parameter tree it marks the current preset as modified, and binds afresh to
// the tree that a load or a host's restore puts in its place.
class PresetBox : public juce::ComboBox,
                  public juce::ValueTree::Listener
{
public:
    explicit PresetBox (ProcessorPresetManager& managerToUse);
    ~PresetBox() override;

    // Binds the two preset values to the root of the state as it is now.
    void bindStateValues();

    // The full path of every listed preset, in item order: index i is item
    // index i of the box (item id i + 1).
    const juce::StringArray& getPresetPaths() const noexcept { return presetPaths; }

    // Lists the folder afresh and shows the current name; loads nothing.
    void refreshPresetList();
    void addPresetsFromFolder (juce::PopupMenu& menu, const juce::File& folder);

    void savePresetAs();
    void deletePreset();
    void selectPreviousPreset();
    void selectNextPreset();

    void presetSelectionChanged();

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeRedirected (juce::ValueTree&) override;

private:
    void markPresetModified();

    // The tree's listeners run on whichever thread changes the tree, a host's
    // included. The box touches the tree only on the message thread and only
    // while it holds the state lock: at once when it can take the lock there,
    // else from the message loop.
    void runOrDefer (std::atomic<bool>& pending);
    void runPendingLocked();
    void runPending();

    // The combo box is an AsyncUpdater of its own already.
    struct DeferredWork : juce::AsyncUpdater
    {
        explicit DeferredWork (PresetBox& b) : box (b) {}
        void handleAsyncUpdate() override { box.runPendingLocked(); }
        PresetBox& box;
    };

    std::atomic<bool> rebindPending { false };
    std::atomic<bool> markPending { false };
    DeferredWork deferredWork { *this };

    ProcessorPresetManager& presetManager;
    bool ignoreStateChanges = false;
    int nextItemId = 1;
    juce::File presetFolder;
    juce::String presetExtension;
    juce::Value presetModifiedValue;
    juce::Value currentPresetValue;
    juce::StringArray presetPaths;

    // Real paths of the folders listed by the current refresh: a folder link
    // that leads back to one of them is not followed again.
    std::set<juce::String> listedFolders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};

} // namespace duna
