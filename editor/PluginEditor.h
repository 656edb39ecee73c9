#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class GuipluginAudioProcessor;

// Placeholder window until the editor lands.
class GuipluginAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit GuipluginAudioProcessorEditor (GuipluginAudioProcessor&);
    ~GuipluginAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    GuipluginAudioProcessor& audioProcessor;
};
