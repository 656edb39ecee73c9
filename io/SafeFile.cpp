#include "io/SafeFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace duna::safefile
{

namespace
{
// Unpublished temporary files, for removal from a signal handler, which may
// neither allocate nor lock.
struct RegistrySlot
{
    std::atomic<bool> claimed { false };
    std::atomic<bool> used { false }; // path complete and the file may exist
    char path[PATH_MAX] {};
};

std::array<RegistrySlot, 8> registry;

int registerPath (const juce::File& file)
{
    const auto* path = file.getFullPathName().toRawUTF8();

    if (std::strlen (path) >= PATH_MAX)
        return -1;

    for (int i = 0; i < (int) registry.size(); ++i)
    {
        auto expected = false;
        auto& slot = registry[(size_t) i];

        if (! slot.claimed.compare_exchange_strong (expected, true))
            continue;

        // Marked used only once complete, so the handler never reads half a path.
        std::strcpy (slot.path, path);
        slot.used = true;
        return i;
    }

    return -1;
}

void unregisterPath (int slot)
{
    if (slot >= 0)
    {
        registry[(size_t) slot].used = false;
        registry[(size_t) slot].claimed = false;
    }
}

// Different in every writer, thread or process (JUCE's shared system Random
// is not safe to use from two threads at once).
juce::String randomSuffix()
{
    std::random_device device;
    const auto value = ((juce::uint64) device() << 32) | (juce::uint64) device();
    return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 16);
}
} // namespace

PendingFile::PendingFile (const juce::File& targetFile) : target (targetFile)
{
    const auto folder = target.getParentDirectory();

    // O_EXCL: two writers saving the same name at once never share a file.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = folder.getChildFile (".duna-" + randomSuffix() + ".tmp");
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fd < 0 && errno != EEXIST)
            break;
    }

    if (fd >= 0)
        registrySlot = registerPath (temporary);
}

PendingFile::~PendingFile()
{
    if (! published)
        discard();
}

bool PendingFile::write (const void* data, size_t size)
{
    if (fd < 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto done = ::write (fd, bytes, size);

        if (done < 0 && errno == EINTR)
            continue;

        if (done <= 0)
            return false;

        bytes += done;
        size -= (size_t) done;
    }

    return true;
}

bool PendingFile::finish()
{
    if (fd < 0)
        return false;

    const auto synced = ::fsync (fd) == 0;
    const auto closed = ::close (fd) == 0;
    fd = -2; // finished: no longer writable, still publishable
    return synced && closed;
}

bool PendingFile::publish()
{
    if (published || fd != -2)
        return false;

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        discard();
        return false;
    }

    published = true;
    unregisterPath (registrySlot);
    registrySlot = -1;
    return true;
}

void PendingFile::discard()
{
    if (fd >= 0)
        ::close (fd);

    if (fd != -1)
        ::unlink (temporary.getFullPathName().toRawUTF8());

    fd = -1;
    unregisterPath (registrySlot);
    registrySlot = -1;
}

bool replaceWithData (const juce::File& target, const void* data, size_t size)
{
    PendingFile pending (target);
    return pending.write (data, size) && pending.finish() && pending.publish();
}

ReadResult readRegularFile (const juce::File& file, size_t maximumSize, juce::MemoryBlock& destination)
{
    destination.reset();

    // Non-blocking, so that opening a FIFO never waits for a writer; the type
    // is then checked on what was opened, not on the name.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::missing : ReadResult::unreadable;

    struct stat info {};
    auto result = ReadResult::ok;

    if (::fstat (fd, &info) != 0)
        result = ReadResult::unreadable;
    else if (! S_ISREG (info.st_mode))
        result = ReadResult::notRegular;
    else if ((juce::uint64) info.st_size > maximumSize)
        result = ReadResult::tooLarge;

    if (result == ReadResult::ok)
    {
        // One byte beyond the cap shows a file that grew since fstat.
        destination.setSize ((size_t) info.st_size + 1);
        size_t total = 0;

        while (total < destination.getSize())
        {
            const auto done = ::read (fd, static_cast<char*> (destination.getData()) + total, destination.getSize() - total);

            if (done < 0 && errno == EINTR)
                continue;

            if (done < 0)
            {
                result = ReadResult::unreadable;
                break;
            }

            if (done == 0)
                break;

            total += (size_t) done;
        }

        // More than fstat said: the file is being written meanwhile.
        if (result == ReadResult::ok && total > (size_t) info.st_size)
            result = total > maximumSize ? ReadResult::tooLarge : ReadResult::unreadable;

        destination.setSize (result == ReadResult::ok ? total : 0);
    }

    ::close (fd);
    return result;
}

void removePendingFilesFromSignalHandler() noexcept
{
    for (auto& slot : registry)
        if (slot.used.load())
            ::unlink (slot.path);
}

} // namespace duna::safefile
