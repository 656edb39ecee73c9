/*
 * Provides the processor that the fuzz targets share and the checks they run after each input. The
 * first call redirects HOME, starts JUCE, builds the processor and records its state; later calls
 * only restore that state. A failed check aborts, which libFuzzer reports as a crash together with
 * the input.
 */
#include "tests/fuzz/FuzzEnvironment.h"

#include "presets/StateBlobValidator.h"
#include "presets/PresetFileDialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace duna::testsupport
{
GuipluginAudioProcessor& fuzzProcessor()
{
    static GuipluginAudioProcessor* processor = []
    {
        std::string home = "/tmp/duna-fuzz-home-XXXXXX";

        // mkdtemp writes the unique name over the X characters in place, so home holds the real
        // path afterwards.
        if (mkdtemp (home.data()) == nullptr)
            std::abort();

        setenv ("HOME", home.c_str(), 1);
        unsetenv ("XDG_DOCUMENTS_DIR");

        // Kept for the life of the process, like a host keeps its plug-in.
        static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (juceInitialiser);

        // Nothing here may open a window: every dialog is cancelled.
        presetFileDialog() = nullptr;
        return new GuipluginAudioProcessor();
    }();

    // Taken on the first call, right after construction, before an input can have touched the
    // processor.
    static const juce::MemoryBlock freshState = []
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }();

    processor->setStateInformation (freshState.getData(), (int) freshState.getSize());
    return *processor;
}

void checkProcessorInvariants (GuipluginAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();

        // isfinite is needed besides the range test, because NaN compares false with both limits
        // and would slip through.
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
        {
            std::fprintf (stderr, "parameter %s holds %f\n", parameter->getName (100).toRawUTF8(), (double) value);
            std::abort();
        }
    }

    juce::MemoryBlock first, second;
    processor.getStateInformation (first);

    // A state larger than the validator's maximum is exempt from this check but still has to
    // survive the round trip below.
    if (first.getSize() <= StateBlobValidator::maximumSize
        && ! StateBlobValidator::isAcceptable (first.getData(), first.getSize()))
    {
        std::fprintf (stderr, "the processor's own state is refused\n");
        std::abort();
    }

    processor.setStateInformation (first.getData(), (int) first.getSize());
    processor.getStateInformation (second);

    if (first != second)
    {
        std::fprintf (stderr, "the state changed on a round trip\n");
        std::abort();
    }
}

} // namespace duna::testsupport
