#pragma once

#include "presets/ProcessorPresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Stand-in until the preset box lands: an empty combo box with the operations
// the editor's preset buttons call.
class PresetBox : public juce::ComboBox
{
public:
    explicit PresetBox (ProcessorPresetManager&) {}

    void savePresetAs() {}
    void deletePreset() {}
    void selectPreviousPreset() {}
    void selectNextPreset() {}
};
