/*
 * Replaces the global operator new and delete and, where the build allows, watches malloc too, so
 * that a test can count its own thread's heap allocations. The operators hand their caller's
 * address down, and countAllocation consults the observer before it adds to a thread-local total.
 * That total is never reset: a ScopedAllocationCounter switches counting on, remembers where the
 * total stood and reports the difference. With sanitizer hooks, the malloc hook counts and
 * operator new only leaves its caller there.
 */
#include "support/AllocationCounter.h"
#include "support/CountedCallObserver.h"

#include <algorithm>
#include <cstdlib>
#include <new>

// A sanitizer owns malloc; it tells its hooks about every allocation instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define DUNA_COUNT_MALLOC 0
 #define DUNA_MALLOC_HOOKS 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define DUNA_COUNT_MALLOC 0
  #define DUNA_MALLOC_HOOKS 1
 #endif
#endif

#ifndef DUNA_MALLOC_HOOKS
 #define DUNA_MALLOC_HOOKS 0
#endif

#if ! defined(DUNA_COUNT_MALLOC) && defined(__GLIBC__)
 // __GLIBC__ comes from glibc's own headers, so this test has to stay below the includes.
 #define DUNA_COUNT_MALLOC 1
#elif ! defined(DUNA_COUNT_MALLOC)
 #define DUNA_COUNT_MALLOC 0
#endif

// The address a counting function returns to: the code that allocated.
#define DUNA_CALLER __builtin_return_address (0)

namespace
{
// Constant-initialised, so reading them never allocates or runs a constructor.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

inline void countAllocation (const void* caller) noexcept
{
    // The order matters: with no scope open the observer hears nothing, and a call the observer
    // makes itself gives false and is left out.
    if (counting && duna::testsupport::detail::observeCountedCall ("allocation", caller))
        ++allocations;
}

// Who called operator new, while it is in malloc: the hooks see only malloc.
thread_local const void* operatorNewCaller = nullptr;

// operator new goes through malloc, which the hooks already count; they learn
// its caller from here.
inline void noteAllocation (const void* caller) noexcept
{
    if (DUNA_MALLOC_HOOKS)
        operatorNewCaller = caller;
    else
        countAllocation (caller);
}

#if DUNA_MALLOC_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

void mallocHook (const volatile void*, std::size_t)
{
    countAllocation (operatorNewCaller);
    // Cleared after use, so that a later direct malloc reports nullptr and not an earlier operator
    // new's caller.
    operatorNewCaller = nullptr;
}
void freeHook (const volatile void*) {}

// Runs during static initialisation, so allocations before it go unheard. A result of 0 means the
// hooks were not installed, and countsMalloc then returns false.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
#endif

void* allocate (std::size_t size, const void* caller)
{
    noteAllocation (caller);

    // malloc (0) may return null, which would look like a failure here, so 0 bytes are requested
    // as 1.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment, const void* caller)
{
    noteAllocation (caller);
    void* p = nullptr;

    // posix_memalign takes only powers of two that are multiples of the pointer size: with 8-byte
    // pointers an alignment of 4 is raised to 8, while 64 stays 64.
    if (posix_memalign (&p, std::max (sizeof (void*), (std::size_t) alignment), size == 0 ? 1 : size) == 0)
        return p;

    throw std::bad_alloc();
}
} // namespace

namespace duna::testsupport
{
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : countAtStart (allocations), wasCounting (counting)
{
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept { counting = wasCounting; }

// With the total at 7 when the scope opened and at 10 now, this gives 3, inner scopes included.
// The total is thread-local, so ask on the thread that opened the scope.
std::size_t ScopedAllocationCounter::count() const noexcept { return allocations - countAtStart; }

bool countsMalloc() noexcept
{
#if DUNA_MALLOC_HOOKS
    return hooksInstalled != 0;
#else
    return DUNA_COUNT_MALLOC != 0;
#endif
}
} // namespace duna::testsupport

// DUNA_CALLER must be read in the operator itself; inside allocate it could name the operator and
// not its caller.
void* operator new (std::size_t size) { return allocate (size, DUNA_CALLER); }
void* operator new[] (std::size_t size) { return allocate (size, DUNA_CALLER); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment, DUNA_CALLER); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment, DUNA_CALLER); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // Failure must come back as null here, since an exception leaving a noexcept function ends the
    // program.
    try { return allocate (size, DUNA_CALLER); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size, DUNA_CALLER); } catch (...) { return nullptr; }
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, alignment, DUNA_CALLER); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, alignment, DUNA_CALLER); } catch (...) { return nullptr; }
}

// Plain free suits every form, because allocate and allocateAligned both get their memory from the
// malloc family.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

#if DUNA_COUNT_MALLOC
// glibc's own entry points stay reachable under these names, so the counting
// versions forward to the real allocator without looking it up.
extern "C"
{
void* __libc_malloc (std::size_t) noexcept;
void* __libc_calloc (std::size_t, std::size_t) noexcept;
void* __libc_realloc (void*, std::size_t) noexcept;
void* __libc_memalign (std::size_t, std::size_t) noexcept;

void* malloc (std::size_t size) noexcept
{
    countAllocation (DUNA_CALLER);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    countAllocation (DUNA_CALLER);
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    countAllocation (DUNA_CALLER);
    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation (DUNA_CALLER);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation (DUNA_CALLER);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    countAllocation (DUNA_CALLER);
    // A rejected request has already been counted. With 8-byte pointers, 4 fails the first test;
    // 24 passes it but fails the second, as 24 & 23 is 16.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}
}
#endif
