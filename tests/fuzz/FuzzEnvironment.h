#pragma once

#include "plugin/PluginProcessor.h"

// One processor for the whole fuzzing run, built once JUCE is initialised and
// HOME points at a temporary folder (the processor writes its preset folder).
GuipluginAudioProcessor& fuzzProcessor();

// Aborts when a parameter holds a value outside its range or not a number, or
// when the state no longer reads back as the same state.
void checkProcessorInvariants (GuipluginAudioProcessor&);
