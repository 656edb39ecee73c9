#include "plugin/PluginProcessor.h"

void GuipluginAudioProcessor::prepareToPlay (double, int)
{
    isPrepared = true;
}

void GuipluginAudioProcessor::releaseResources()
{
    isPrepared = false;
}

void GuipluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (! isPrepared)
        return;

    juce::ScopedNoDenormals noDenormals;

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, buffer.getNumSamples());
}
