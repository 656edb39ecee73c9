/*
 * Stands in for the user in preset tests: file dialog questions are answered by a script, and disk
 * state is wiped around each test. While a ScriptedDialog lives, the shared dialog function
 * records each request and returns the fixed answer. The PresetTest fixture clears the folders
 * before and after a test, and its static helpers read or change a processor through its value
 * tree and parameters.
 */
#pragma once

#include "plugin/PluginProcessor.h"
#include "presets/PresetFileDialog.h"

#include <gtest/gtest.h>

#include <vector>

namespace duna::test
{
// Answers the preset dialogs in place of a person and keeps what they asked.
struct ScriptedDialog
{
    explicit ScriptedDialog (juce::File answerToGive = {}) : answer (answerToGive)
    {
        previous = presetFileDialog();
        // The lambda holds this, so the object must stay at its address until the destructor puts
        // the previous function back; nested instances must end in reverse order.
        presetFileDialog() = [this] (const PresetFileDialogRequest& request)
        {
            requests.push_back (request);
            return answer;
        };
    }

    ~ScriptedDialog() { presetFileDialog() = previous; }

    juce::File answer;
    std::vector<PresetFileDialogRequest> requests;
    PresetFileDialogFunction previous;
};

// Every test starts without a preset folder (HOME is a temporary folder).
class PresetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        documents().getChildFile ("MirelForge").deleteRecursively();
        // Two parents up from ~/.local/share/Trash/files is ~/.local/share, so that whole folder
        // goes, which is why HOME must be temporary.
        trash().getParentDirectory().getParentDirectory().deleteRecursively();
    }

    void TearDown() override { SetUp(); }

    static juce::File documents() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }
    static juce::File folder() { return GuipluginAudioProcessor::getPresetFolder(); }
    static juce::File trash() { return juce::File ("~/.local/share/Trash/files"); }

    static float plain (GuipluginAudioProcessor& p, const char* id)
    {
        return p.getValueTreeState().getRawParameterValue (id)->load();
    }

    static void setPlain (GuipluginAudioProcessor& p, const char* id, float value)
    {
        auto* parameter = p.getValueTreeState().getParameter (id);
        // The host-facing setter takes 0 to 1, so the plain value is converted first; plain()
        // reads back in plain units.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    static juce::MemoryBlock stateOf (GuipluginAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static juce::MemoryBlock contentsOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        // A missing file leaves the block empty.
        file.loadFileAsData (block);
        return block;
    }

    static juce::String currentName (GuipluginAudioProcessor& p)
    {
        return p.getValueTreeState().state.getProperty ("Current_Selected_Preset").toString();
    }

    static bool isModified (GuipluginAudioProcessor& p)
    {
        // An unset property reads as false.
        return (bool) p.getValueTreeState().state.getProperty ("Preset_Has_Been_Modified");
    }

    // Lets queued notifications (the box's asynchronous selections, work handed
    // over from other threads) arrive.
    static void runMessageLoop() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

    // Writes a preset whose "outtrimKnob" holds the given value.
    static juce::File writePreset (const juce::File& file, float outputTrim)
    {
        auto sourceOwner = std::make_unique<GuipluginAudioProcessor>();
        auto& source = *sourceOwner;
        setPlain (source, "outtrimKnob", outputTrim);
        // SetUp may have removed the folder, so it is made before saving.
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (source.getPresetManager().savePreset (nullptr, file));
        return file;
    }
};
} // namespace duna::test
