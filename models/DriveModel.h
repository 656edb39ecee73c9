#pragma once

#include <juce_core/juce_core.h>

// Placeholder until the neural drive model lands: passes audio through.
class DriveModel
{
public:
    int inputSize = 1;

    void process (const float* input, float* output, int numSamples);
    void processWithCondition (const float* input, float condition, float* output, int numSamples);
    void reset() {}
    void loadFromJson (const juce::MemoryBlock&) {}
};
