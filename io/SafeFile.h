#pragma once

#include <juce_core/juce_core.h>

// File operations for data the user must not lose and for files that come from
// anywhere: an exclusive temporary file beside the target that becomes the
// target only once its contents are complete, and a bounded read of a regular
// file. Shared by the preset manager and the renderer.
namespace duna::safefile
{

// A file created exclusively (no other writer can have opened it) in the
// target's folder, under a short random name, so any target name that the file
// system allows has room for it. Removed on destruction unless published.
class PendingFile
{
public:
    explicit PendingFile (const juce::File& target);
    ~PendingFile();

    bool isValid() const noexcept { return fd >= 0; }
    const juce::File& getFile() const noexcept { return temporary; }
    const juce::File& getTarget() const noexcept { return target; }

    // Writes all bytes, retrying partial writes; false on any error.
    bool write (const void* data, size_t size);

    // Flushes to the disk and closes; false when either fails. Needed before
    // publishing. A stream that wrote the file by its name closes its own
    // handle first; this then only checks that the data reached the disk.
    bool finish();

    // Puts the file in the target's place in one step; the old target stays
    // until then. False when the rename fails (the temporary is then removed).
    bool publish();

    // Removes the temporary file now (async-signal-safe through the registry
    // below as well).
    void discard();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

private:
    juce::File target, temporary;
    int fd = -1;
    bool published = false;
    int registrySlot = -1;
};

// Writes the bytes to a PendingFile beside the target and publishes it. The old
// file stays as it was when anything fails (full disk, no permission).
bool replaceWithData (const juce::File& target, const void* data, size_t size);

enum class ReadResult
{
    ok,
    missing,
    notRegular, // a folder, FIFO, device or socket: never opened for reading
    tooLarge,
    unreadable
};

// Reads a regular file of at most maximumSize bytes. Special files are refused
// without blocking, and no more than the cap is ever read.
ReadResult readRegularFile (const juce::File& file, size_t maximumSize, juce::MemoryBlock& destination);

// Removes every unpublished PendingFile of this process (for SIGINT and SIGTERM
// handlers; async-signal-safe).
void removePendingFilesFromSignalHandler() noexcept;

} // namespace duna::safefile
