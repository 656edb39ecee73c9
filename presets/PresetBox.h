#pragma once

#include "presets/ProcessorPresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

// The preset bar's combo box: lists the preset folder (sub-folders as
// sub-menus), shows the current preset's name with "*" when it has been
// modified, loads the chosen preset, and carries the save-as, delete, previous
// and next actions of the editor's preset buttons. As a listener on the
// parameter tree it marks the current preset as modified.
class PresetBox : public juce::ComboBox,
                  public juce::ValueTree::Listener
{
public:
    explicit PresetBox (ProcessorPresetManager& managerToUse);
    ~PresetBox() override;

    // Binds the two preset values to the root of the state as it is now.
    void bindStateValues();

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

    // Runs the work on the message thread: at once when called there, else
    // later, and only if the box still exists then.
    template <typename Work>
    void onMessageThread (Work&& work);

    ProcessorPresetManager& presetManager;
    bool ignoreStateChanges = false;
    int nextItemId = 1;
    juce::File presetFolder;
    juce::String presetExtension;
    juce::Value presetModifiedValue;
    juce::Value currentPresetValue;

    // Real paths of the folders listed by the current refresh: a folder link
    // that leads back to one of them is not followed again.
    std::set<juce::String> listedFolders;

    // Made once here, so a host thread only ever copies it.
    const juce::Component::SafePointer<PresetBox> safeThis { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};
