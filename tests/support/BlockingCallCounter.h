#pragma once

#include <cstddef>

// Counts the calls the calling thread makes, while a scope is open, that can
// make it wait for another thread or for the kernel: mutex and rwlock locks,
// condition and semaphore waits, sleeps, and blocking I/O system calls. The
// test executable interposes these functions (forwarding to the next
// definition, which is the sanitizer's interceptor in sanitizer builds).
namespace duna::testsupport
{

class ScopedBlockingCallCounter
{
public:
    ScopedBlockingCallCounter() noexcept;
    ~ScopedBlockingCallCounter() noexcept;

    std::size_t count() const noexcept;

    // The name of the first call counted on this thread since the scope opened,
    // or nullptr.
    const char* firstCall() const noexcept;

    ScopedBlockingCallCounter (const ScopedBlockingCallCounter&) = delete;
    ScopedBlockingCallCounter& operator= (const ScopedBlockingCallCounter&) = delete;

private:
    std::size_t countAtStart;
    bool wasCounting;
};

// Suspends counting on this thread for work that belongs to the host rather
// than to the plug-in (JUCE's own delivery of a parameter change, which takes
// the parameter's listener locks by design).
class ScopedCountingPause
{
public:
    ScopedCountingPause() noexcept;
    ~ScopedCountingPause() noexcept;

    ScopedCountingPause (const ScopedCountingPause&) = delete;
    ScopedCountingPause& operator= (const ScopedCountingPause&) = delete;

private:
    bool wasCounting;
};

} // namespace duna::testsupport
