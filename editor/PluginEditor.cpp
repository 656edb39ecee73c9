#include "editor/PluginEditor.h"

#include "plugin/PluginProcessor.h"

GuipluginAudioProcessorEditor::GuipluginAudioProcessorEditor (GuipluginAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    setSize (594, 717);
}

GuipluginAudioProcessorEditor::~GuipluginAudioProcessorEditor()
{
    audioProcessor.editorClosed();
}

void GuipluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff555555));
}
