#pragma once

#include "plugin/PluginProcessor.h"

#include <cstddef>
#include <cstdint>

namespace duna::testsupport
{
// One processor for the whole fuzzing run, built once JUCE is initialised and
// HOME points at a temporary folder (the processor writes its preset folder).
// Every call puts it back into its freshly built state, so an input's outcome
// does not depend on the inputs before it.
GuipluginAudioProcessor& fuzzProcessor();

// Aborts when a parameter holds a value outside its range or not a number, or
// when the state no longer reads back as the same state.
void checkProcessorInvariants (GuipluginAudioProcessor&);

} // namespace duna::testsupport

// libFuzzer's entry point, defined by each target.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
