#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <vector>

// Placeholder until the equaliser band lands.
struct EqBand
{
    std::vector<float> ic1eq;
    std::vector<float> ic2eq;

    void prepareShelf (const juce::dsp::ProcessSpec& spec) { sizeStates (spec); }
    void prepareBell (const juce::dsp::ProcessSpec& spec) { sizeStates (spec); }

private:
    void sizeStates (const juce::dsp::ProcessSpec& spec)
    {
        ic1eq.assign (spec.numChannels, 0.0f);
        ic2eq.assign (spec.numChannels, 0.0f);
    }
};
