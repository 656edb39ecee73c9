#pragma once

namespace duna::testsupport
{

// Hears of every call that a counter counts on this thread while the scope is
// open: the counter's name for it ("allocation", "pthread_mutex_lock", ...) and
// the address the counted function returns to (nullptr where the counter only
// hears of the call afterwards, as with a sanitizer's malloc hooks). A test
// that must know who made a call (the plug-in or the host hosting it) looks at
// the stack here. Calls the observer makes itself are neither counted nor heard.
class ScopedCountedCallObserver
{
public:
    using Function = void (*) (void* context, const char* call, const void* caller) noexcept;

    ScopedCountedCallObserver (Function function, void* context) noexcept;
    ~ScopedCountedCallObserver() noexcept;

    ScopedCountedCallObserver (const ScopedCountedCallObserver&) = delete;
    ScopedCountedCallObserver& operator= (const ScopedCountedCallObserver&) = delete;

private:
    Function previousFunction;
    void* previousContext;
};

namespace detail
{
    // For the counters, about a call they are about to count: tells the
    // observer, if any, and returns true; returns false for a call the
    // observer made itself, which is not counted.
    bool observeCountedCall (const char* call, const void* caller) noexcept;
}

} // namespace duna::testsupport
