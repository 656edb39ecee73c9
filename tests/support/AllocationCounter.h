#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread while a scope is open.
// The test executable replaces the global operator new and delete (and, in
// builds without a sanitizer, malloc and its relatives, which JUCE's buffers
// use) with counting versions; counting is off on every thread by default, so
// the rest of the suite pays one thread-local test per allocation.
namespace duna::testsupport
{

class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    // Allocations on this thread since the scope opened.
    std::size_t count() const noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    std::size_t countAtStart;
    bool wasCounting;
};

// Whether malloc and its relatives are counted too in this build.
bool countsMalloc() noexcept;

} // namespace duna::testsupport
