/*
 * Checks the renderer's input, preset and output files and reports each problem as a thrown
 * RenderError with a message for the user. checkWavFile walks the chunk headers, comparing sizes
 * with the file's real length, and returns the sample format, which unsupportedSampleFormat turns
 * into an explanation or an empty string. Presets are read through safefile with a size limit, and
 * output paths are judged by what already exists there. removeOutputsOnSignals installs
 * process-wide handlers, so it has to run before an interruption for the cleanup to happen.
 */
#include "host/RenderFiles.h"

#include "io/SafeFile.h"

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace duna::render
{

std::string quoted (const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

namespace
{
juce::uint32 littleEndian32 (const juce::uint8* p)
{
    // Widening each byte before the shift keeps a top byte of 0x80 or more out of the sign bit.
    // Bytes 10 01 00 00 (hex) give 0x110 = 272.
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

juce::uint64 littleEndian64 (const juce::uint8* p)
{
    return (juce::uint64) littleEndian32 (p) | ((juce::uint64) littleEndian32 (p + 4) << 32);
}

bool isRegularFile (const juce::File& file, juce::int64& size)
{
    struct stat info {};

    // stat follows symlinks, so a link to a regular file is accepted as input. The size is written
    // only on success.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    size = (juce::int64) info.st_size;
    return true;
}

extern "C" void onTerminatingSignal (int signalNumber)
{
    // The order matters: files are removed while the process still runs, then the default action
    // is restored so that the raised signal ends the process instead of entering this handler
    // again.
    safefile::removePendingFilesFromSignalHandler();
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}
} // namespace

WavSampleFormat checkWavFile (const juce::File& file)
{
    juce::int64 fileSize = 0;

    if (! file.exists())
        throw RenderError ("cannot read input file " + quoted (file) + ": no such file");

    // Checked before the stream is opened, since opening a FIFO for reading can block until a
    // writer appears.
    if (! isRegularFile (file, fileSize))
        throw RenderError (quoted (file) + " is not a regular file");

    juce::FileInputStream in (file);

    if (! in.openedOk())
        throw RenderError ("cannot read input file " + quoted (file));

    const auto notWav = [&] { return RenderError (quoted (file) + " is not a WAV audio file"); };
    const auto beyondEnd = [&] (const char* what)
    {
        return RenderError (quoted (file) + " is damaged: its " + what + " claims more bytes than the file holds ("
                            + std::to_string (fileSize) + ")");
    };

    juce::uint8 header[12];

    if (in.read (header, 12) != 12 || std::memcmp (header + 8, "WAVE", 4) != 0)
        throw notWav();

    const auto isRF64 = std::memcmp (header, "RF64", 4) == 0;

    if (! isRF64 && std::memcmp (header, "RIFF", 4) != 0)
        throw notWav();

    // RF64 keeps its 64-bit sizes in the ds64 chunk that must come first; the
    // WAV reader adds them to file positions in signed arithmetic.
    juce::uint64 rf64DataSize = 0;

    if (isRF64)
    {
        // Chunk name and length take 8 bytes; the 64-bit RIFF size follows at byte 8 and the audio
        // data size at byte 16, within the 28 bytes required here.
        juce::uint8 ds64[8 + 28];

        if (in.read (ds64, (int) sizeof (ds64)) != (int) sizeof (ds64) || std::memcmp (ds64, "ds64", 4) != 0
            || littleEndian32 (ds64 + 4) < 28)
            throw notWav();

        // Compared as unsigned, so a size with its top bit set is refused as too large instead of
        // turning negative.
        if (littleEndian64 (ds64 + 8) > (juce::uint64) fileSize)
            throw beyondEnd ("RF64 header");

        rf64DataSize = littleEndian64 (ds64 + 16);

        if (rf64DataSize > (juce::uint64) fileSize)
            throw beyondEnd ("RF64 header");

        // Skips any rest of the chunk and the pad byte after an odd length: a length of 28 leads
        // to 12 + 8 + 28 = 48.
        in.setPosition (12 + 8 + (juce::int64) littleEndian32 (ds64 + 4) + (littleEndian32 (ds64 + 4) & 1));
    }

    // Walk the chunks to the audio data.
    WavSampleFormat format;

    for (;;)
    {
        juce::uint8 chunk[8];

        if (in.read (chunk, 8) != 8)
            throw RenderError (quoted (file) + " holds no audio data chunk");

        const auto length = (juce::uint64) littleEndian32 (chunk + 4);
        // Taken before the format chunk is read, because that read moves the position while the
        // next chunk is counted from here.
        const auto start = in.getPosition();

        if (std::memcmp (chunk, "fmt ", 4) == 0 && length >= 16)
        {
            // Format code, channels, rate, bytes per second, block alignment,
            // bits per sample; an extensible header's sub-format code opens
            // its GUID at byte 24.
            juce::uint8 fmt[28] {};
            // Takes what the chunk offers up to 28 bytes: 16 for a plain header, 28 of an
            // extensible one's 40. An extensible chunk too short to reach its sub-format gets code
            // 0.
            const auto got = in.read (fmt, (int) juce::jmin ((juce::uint64) sizeof (fmt), length));

            if (got >= 16)
            {
                format.code = (int) (fmt[0] | (fmt[1] << 8));
                format.bitsPerSample = (int) (fmt[14] | (fmt[15] << 8));

                if (format.code == 0xfffe)
                    format.code = got >= 28 ? (int) littleEndian32 (fmt + 24) : 0;
            }
        }

        if (std::memcmp (chunk, "data", 4) == 0)
        {
            // In RF64 a length of 0xffffffff stands for the size kept in ds64; in a plain RIFF
            // file it is taken literally and checked like any other.
            const auto claimed = isRF64 && length == 0xffffffffu ? rf64DataSize : length;

            // Equality passes, and so do further bytes after the audio. With data starting at 44
            // in a file of 50044 bytes, a claim of 96000 is refused because only 50000 are there.
            if (claimed > (juce::uint64) (fileSize - start))
                throw RenderError (quoted (file) + " is cut short: its header claims "
                                   + std::to_string (claimed) + " bytes of audio, the file holds "
                                   + std::to_string (fileSize - start)
                                   + " (refused rather than rendered with silence in place of the missing part)");

            return format;
        }

        // Odd chunks are followed by a pad byte: start 48 and length 5 lead to 54. The 64-bit sum
        // cannot wrap, and each round moves at least past the 8-byte header, so the loop ends.
        const auto next = (juce::uint64) start + length + (length & 1);

        if (next > (juce::uint64) fileSize)
            throw beyondEnd ("chunk list");

        in.setPosition ((juce::int64) next);
    }
}

// An empty result means supported, so callers must test for that. A missing format chunk leaves
// code 0 and ends in the last branch; code 1 with 32 bits gives "holds 32-bit integer samples;
// ...".
std::string unsupportedSampleFormat (const WavSampleFormat& format)
{
    const auto bits = format.bitsPerSample;
    std::string samples;

    if (format.code == 1)
    {
        if (bits == 8 || bits == 16 || bits == 24)
            return {};

        samples = std::to_string (bits) + "-bit integer samples";
    }
    else if (format.code == 3)
    {
        if (bits == 32)
            return {};

        samples = std::to_string (bits) + "-bit float samples";
    }
    else
    {
        samples = "samples in WAV format code " + std::to_string (format.code) + " (neither integer PCM nor float)";
    }

    return "holds " + samples + "; supported are 8, 16 and 24-bit integer and 32-bit float";
}

juce::int64 framesPresent (const juce::File& file, juce::int64 dataOffset, int frameBytes)
{
    // A partial last frame is dropped: 1050 bytes, offset 44 and 4-byte frames give 1006 / 4 =
    // 251. An offset past the end, or a frame size of zero or less, gives 0.
    return frameBytes > 0 ? juce::jmax ((juce::int64) 0, file.getSize() - dataOffset) / frameBytes : 0;
}

juce::MemoryBlock readStateFile (const juce::File& file, size_t maximumSize)
{
    juce::MemoryBlock blob;

    switch (safefile::readRegularFile (file, maximumSize, blob))
    {
        case safefile::ReadResult::ok:         return blob;
        case safefile::ReadResult::missing:    throw RenderError ("cannot read preset file " + quoted (file) + ": no such file");
        case safefile::ReadResult::notRegular: throw RenderError ("preset " + quoted (file) + " is not a regular file");
        case safefile::ReadResult::tooLarge:   throw RenderError ("preset " + quoted (file) + " is larger than any DUNA state blob ("
                                                                        + std::to_string (maximumSize) + " bytes at most)");
        // Leaves the switch for the general error below, so no failed read returns a blob.
        case safefile::ReadResult::unreadable: break;
    }

    throw RenderError ("cannot read preset file " + quoted (file));
}

void checkOutputTarget (const juce::File& file, const char* what)
{
    struct stat info {};
    const auto* path = file.getFullPathName().toRawUTF8();

    // lstat: a symlink is refused itself, not judged by what it points to.
    if (::lstat (path, &info) == 0)
    {
        // Tested first so that a folder gets its own message instead of the one for links and
        // devices.
        if (S_ISDIR (info.st_mode))
            throw RenderError (std::string (what) + " " + quoted (file) + " is a folder");

        if (! S_ISREG (info.st_mode))
            throw RenderError (std::string (what) + " " + quoted (file)
                               + " is not a regular file (a link, FIFO or device); refusing to replace it");

        // The mode as well as access(): root may write to any file.
        if (::access (path, W_OK) != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            throw RenderError (std::string (what) + " " + quoted (file) + " is read-only; refusing to replace it");
    }

    // Also reached when nothing exists at the path yet, which is acceptable as long as the parent
    // folder does.
    if (! file.getParentDirectory().isDirectory())
        throw RenderError ("cannot write " + quoted (file) + ": no such folder");
}

void removeOutputsOnSignals()
{
    for (auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        std::signal (signalNumber, onTerminatingSignal);
}

} // namespace duna::render
