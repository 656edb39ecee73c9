#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <string>

// The renderer's checks on the files it is given: a WAV input whose header must
// agree with the file's size, a preset that must be a regular file of bounded
// size, and output targets that are only ever regular files the user may write.
namespace duna::render
{

// A problem the user can fix: reported as one line, exit status 1.
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

std::string quoted (const juce::File& file);

// How a WAV file's samples are stored, as its format chunk says: the format
// code (1 integer PCM, 3 float, anything else an encoding such as A-law or
// ADPCM; that of the sub-format in an extensible header), 0 when no format
// chunk comes before the audio data.
struct WavSampleFormat
{
    int code = 0;
    int bitsPerSample = 0;
};

// Refuses an input that is not a regular file, a WAV header whose chunk sizes
// point beyond the end of the file (before the WAV reader trusts them) and a
// file whose audio data is cut short. Returns how the samples are stored.
WavSampleFormat checkWavFile (const juce::File& file);

// The output takes the input's sample format, so the formats taken are those
// JUCE's WAV writer gives back unchanged: 8, 16 and 24-bit integer and 32-bit
// float. For any other, what to tell the user ("holds 64-bit float samples;
// ..."); empty for those four.
std::string unsupportedSampleFormat (const WavSampleFormat& format);

// The number of whole frames of frameBytes each that the file holds after the
// given data offset.
juce::int64 framesPresent (const juce::File& file, juce::int64 dataOffset, int frameBytes);

// The content of a state blob file: a regular file of at most maximumSize bytes.
juce::MemoryBlock readStateFile (const juce::File& file, size_t maximumSize);

// Refuses to replace anything but a regular file that the user may write (a
// symlink, FIFO, device or folder, or a read-only file), and a target whose
// folder does not exist.
void checkOutputTarget (const juce::File& file, const char* what);

// Removes unfinished outputs when the render is interrupted (SIGINT, SIGTERM,
// SIGHUP), then ends the process as the signal would have.
void removeOutputsOnSignals();

} // namespace duna::render
