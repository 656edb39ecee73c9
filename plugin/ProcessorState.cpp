#include "plugin/PluginProcessor.h"

void GuipluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, false);
    valueTreeState->state.writeToStream (stream);
}

void GuipluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto tree = juce::ValueTree::readFromData (data, (size_t) juce::jmax (0, sizeInBytes));

    if (tree.isValid())
        valueTreeState->state = tree;
}
