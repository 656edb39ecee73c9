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

// Refuses an input that is not a regular file, a WAV header whose chunk sizes
// point beyond the end of the file (before the WAV reader trusts them) and a
// file whose audio data is cut short. Returns the byte offset of the audio data.
juce::int64 checkWavFile (const juce::File& file);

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
