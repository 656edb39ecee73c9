/*
 * Turns a preset file request into a native chooser, reached through a replaceable function.
 */
#include "presets/PresetFileDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace duna
{
juce::File showPresetFileChooser (const PresetFileDialogRequest& request)
{
    juce::FileChooser chooser (request.title, request.initialFile, request.filePattern,
                               true, false, nullptr);

    // Saving asks before overwriting an existing file.
    const auto confirmed = request.mode == PresetFileDialogRequest::Mode::save
                               ? chooser.browseForFileToSave (true)
                               : chooser.browseForFileToOpen (nullptr);

    return confirmed ? chooser.getResult() : juce::File();
}

PresetFileDialogFunction& presetFileDialog()
{
    // Created on the first call and returned by reference, so an assignment affects each later
    // caller.
    static PresetFileDialogFunction function { showPresetFileChooser };
    return function;
}

} // namespace duna
