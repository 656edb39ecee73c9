#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace duna
{
// The preset manager asks the user for a file through this one function, so that
// tests (and anything else without a person in front of it) can answer the
// dialog instead. The default shows JUCE's synchronous FileChooser.
struct PresetFileDialogRequest
{
    enum class Mode { save, open };

    Mode mode = Mode::open;
    juce::String title;
    juce::File initialFile;    // the proposed file, or the folder to start in
    juce::String filePattern;
};

// Returns the chosen file, or juce::File() when the user cancelled.
using PresetFileDialogFunction = std::function<juce::File (const PresetFileDialogRequest&)>;

// The function the preset manager calls; replace it to answer dialogs yourself.
// An empty function means "cancelled".
PresetFileDialogFunction& presetFileDialog();

// The default: a native, modal FileChooser run on the calling (message) thread.
juce::File showPresetFileChooser (const PresetFileDialogRequest& request);

} // namespace duna
