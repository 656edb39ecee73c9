// Loads arbitrary bytes as a preset file through the preset manager.
#include "tests/fuzz/FuzzEnvironment.h"

#include <cstddef>
#include <cstdint>

// Writes each input to one preset file in the manager's folder, loads it and checks the processor;
// an input that cannot be written is skipped.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& processor = duna::testsupport::fuzzProcessor();
    auto& manager = processor.getPresetManager();

    const auto file = manager.presetFolder.getChildFile ("Fuzzed" + manager.presetExtension);

    // appendData would add to the previous input's bytes.
    file.deleteFile();

    // appendData creates no file for zero bytes, so an empty input needs create.
    if (! (size == 0 ? file.create().wasOk() : file.appendData (data, size)))
        return 0;

    manager.loadPreset (file);
    duna::testsupport::checkProcessorInvariants (processor);
    return 0;
}
