#include "presets/StateBlobValidator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace duna
{
namespace
{
// Reads the way JUCE's MemoryInputStream does: past the end every byte is 0
// and a read returns what there is.
class Walker
{
public:
    Walker (const std::uint8_t* d, std::size_t n) : data (d), size (n) {}

    bool tree (int depth)
    {
        if (depth > StateBlobValidator::maximumDepth)
            return false;

        const auto typeLength = text();

        if (typeLength == npos)
            return false;

        if (typeLength == 0)
            return true; // an empty type: no tree here, reading stops

        std::int64_t numProperties = 0;

        if (! compressedInt (numProperties) || ! fits (numProperties))
            return false;

        if (numProperties < 0)
            return true; // the reader stops this tree here

        for (std::int64_t i = 0; i < numProperties; ++i)
        {
            const auto nameStart = position;
            const auto nameLength = text();

            if (nameLength == npos)
                return false;

            // A parameter's "value" that is not a number means its default; JUCE
            // turns a NaN anywhere else into text sooner or later (an "id", the
            // preset name) and its conversion to text is undefined for NaN.
            const auto isValue = nameLength == 5 && std::memcmp (data + nameStart, "value", 5) == 0;

            if (nameLength != 0 && ! value (depth + 1, isValue)) // an empty name is skipped
                return false;
        }

        std::int64_t numChildren = 0;

        if (! compressedInt (numChildren) || ! fits (numChildren))
            return false;

        for (std::int64_t i = 0; i < numChildren; ++i)
        {
            const auto before = position;

            if (! tree (depth + 1))
                return false;

            if (emptyTypeAt (before))
                break; // the reader ends the child list at an empty type
        }

        return true;
    }

private:
    bool emptyTypeAt (std::size_t offset) const { return offset >= size || data[offset] == 0; }

    std::size_t remaining() const { return size - position; }

    // A count is honoured when the bytes for it are there, or when it is so
    // small that honouring it costs nothing: then a blob cut off anywhere is
    // still read as far as it goes.
    bool fits (std::int64_t count) const
    {
        return count <= (std::int64_t) std::max<std::size_t> (remaining(), StateBlobValidator::smallCount);
    }

    std::uint8_t byte()
    {
        return position < size ? data[position++] : 0;
    }

    void skip (std::int64_t n)
    {
        position += (std::size_t) std::min<std::int64_t> (n, (std::int64_t) remaining());
    }

    // Reads a zero-terminated text and returns the number of bytes before the
    // zero, or npos when JUCE would not write the same bytes back.
    std::size_t text()
    {
        const auto start = position;

        while (position < size && data[position] != 0)
            ++position;

        const auto length = position - start;
        skip (1);
        return writesBackWhole (data + start, length) ? length : npos;
    }

    static constexpr std::size_t npos = ~(std::size_t) 0;

    // JUCE writes a type or a property name as the raw bytes of as many
    // characters as it decodes from them. Malformed UTF-8 (a stray continuation
    // byte, a cut-short or over-long sequence) decodes to fewer bytes, and the
    // name would go out without its terminating zero, so the next read of the
    // state would come apart. Decodes the way JUCE's UTF-8 reader does and
    // checks that every character takes as many bytes as it was read from.
    static bool writesBackWhole (const std::uint8_t* s, std::size_t length)
    {
        std::size_t i = 0;

        while (i < length)
        {
            std::uint32_t n = s[i++];
            std::size_t numRead = 1;

            if ((n & 0x80) != 0)
            {
                std::uint32_t mask = 0x7f, bit = 0x40;
                int numExtra = 0;

                while ((n & bit) != 0 && bit > 0x8)
                {
                    mask >>= 1;
                    ++numExtra;
                    bit >>= 1;
                }

                n &= mask;

                for (int k = 0; k < numExtra && i < length && (s[i] & 0xc0) == 0x80; ++k, ++numRead)
                    n = (n << 6) | (s[i++] & 0x3fu);
            }

            const std::size_t numNeeded = n < 0x80 ? 1 : n < 0x800 ? 2 : n < 0x10000 ? 3 : 4;

            if (n == 0 || numNeeded != numRead)
                return false;
        }

        return true;
    }

    bool compressedInt (std::int64_t& result)
    {
        const auto countByte = byte();
        result = 0;

        if (countByte == 0)
            return true;

        const int numBytes = countByte & 0x7f;

        if (numBytes > 4)
            return true; // read as 0

        if ((std::size_t) numBytes > remaining())
        {
            skip (numBytes);
            return true; // a short read gives 0
        }

        std::uint32_t magnitude = 0;

        for (int i = 0; i < numBytes; ++i)
            magnitude |= (std::uint32_t) byte() << (8 * i);

        const auto asInt = (std::int32_t) magnitude;

        // The reader negates this value as an int, which overflows.
        if ((countByte & 0x80) != 0 && asInt == std::numeric_limits<std::int32_t>::min())
            return false;

        result = (countByte & 0x80) != 0 ? -(std::int64_t) asInt : (std::int64_t) asInt;
        return true;
    }

    bool value (int depth, bool mayBeNaN)
    {
        if (depth > StateBlobValidator::maximumDepth)
            return false;

        std::int64_t numBytes = 0;

        if (! compressedInt (numBytes))
            return false;

        if (numBytes <= 0)
            return true;

        switch (byte())
        {
            case 1: skip (4); return true;                 // int
            case 2: case 3: return true;                   // bools
            case 6: skip (8); return true;                 // 64-bit int

            case 4:                                        // double; short data reads as 0
            {
                if (remaining() < 8)
                {
                    skip (8);
                    return true;
                }

                std::uint64_t bits = 0;

                for (int i = 0; i < 8; ++i)
                    bits |= (std::uint64_t) byte() << (8 * i);

                double number;
                std::memcpy (&number, &bits, sizeof (number));
                return mayBeNaN || ! std::isnan (number);
            }

            case 5: skip (numBytes - 1); return true;      // text, read up to the end

            case 8:                                        // binary: allocated before reading
                // An empty block has no storage, and JUCE compares two of them
                // (a repeated property name) with memcmp on a null pointer; a
                // block cut short by the end of the data would read back empty.
                if (numBytes == 1 || numBytes - 1 > (std::int64_t) remaining())
                    return false;
                skip (numBytes - 1);
                return true;

            case 7:                                        // array: count, then values
            {
                std::int64_t count = 0;

                if (! compressedInt (count) || ! fits (count))
                    return false;

                for (std::int64_t i = 0; i < count; ++i)
                    if (! value (depth + 1, false))
                        return false;

                return true;
            }

            default:
                skip (numBytes - 1);
                return true;
        }
    }

    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};
} // namespace

bool StateBlobValidator::isAcceptable (const void* data, std::size_t size)
{
    if (data == nullptr || size == 0 || size > maximumSize)
        return false;

    return Walker (static_cast<const std::uint8_t*> (data), size).tree (0);
}

} // namespace duna
