#pragma once

// Writes bytes in JUCE's ValueTree stream layout by hand, so tests can make
// blobs that no ValueTree would write: damaged, cut short or hostile.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>

namespace duna::test
{
struct BlobBuilder
{
    juce::MemoryOutputStream out;

    BlobBuilder& raw (std::initializer_list<int> bytes)
    {
        for (auto b : bytes)
            out.writeByte ((char) (std::uint8_t) b);
        return *this;
    }

    BlobBuilder& text (const char* s) { out.writeString (s); return *this; }
    BlobBuilder& count (int n) { out.writeCompressedInt (n); return *this; }
    BlobBuilder& doubleValue (double d) { count (9).raw ({ 4 }); out.writeDouble (d); return *this; }

    BlobBuilder& textValue (const char* s)
    {
        count ((int) strlen (s) + 2).raw ({ 5 });
        return text (s);
    }

    // A "PARAM" child with its id and, unless absent, its value.
    BlobBuilder& param (const char* id, const double* value)
    {
        text ("PARAM").count (value != nullptr ? 2 : 1).text ("id").textValue (id);
        if (value != nullptr)
            text ("value").doubleValue (*value);
        return count (0);
    }

    juce::MemoryBlock block() const { return out.getMemoryBlock(); }
};
} // namespace duna::test
