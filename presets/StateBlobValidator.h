#pragma once

#include <cstddef>

namespace duna
{
// Checks a state blob (a host chunk or a preset file's content) before JUCE's
// ValueTree reader sees it. That reader trusts the data: it recurses once per
// nesting level, reserves storage for whatever child count the data claims,
// allocates binary values of any claimed size and loops over any claimed
// count. This check walks the bytes exactly as that reader would and accepts
// them only when the walk stays within bounded nesting, every count fits in
// the bytes that remain (or is small) and the blob is not larger than any real
// state. A well-formed blob of this system, whole or cut short, passes.
class StateBlobValidator
{
public:
    // The state this processor writes is about 1 KiB; the cap also bounds the
    // reader's quadratic work on many distinct names in one tree.
    static constexpr std::size_t maximumSize = 64 * 1024;
    static constexpr int maximumDepth = 32;
    static constexpr std::size_t smallCount = 256;

    static bool isAcceptable (const void* data, std::size_t size);
};

} // namespace duna
