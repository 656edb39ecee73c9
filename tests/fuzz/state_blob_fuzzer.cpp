// Hands arbitrary bytes to setStateInformation, as a host restoring a session
// chunk would.
#include "tests/fuzz/FuzzEnvironment.h"

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) INT_MAX)
        return 0;

    auto& processor = duna::testsupport::fuzzProcessor();
    processor.setStateInformation (data, (int) size);
    duna::testsupport::checkProcessorInvariants (processor);
    return 0;
}
