/*
 * Stands in front of libc's locking, waiting, sleeping and I/O functions, so that a test can count
 * the calls its own thread makes to them. Each wrapper notes its name and caller, then forwards to
 * the next definition of the same function, so the program behaves as before. A call counts by its
 * name alone, even if it would not have waited, such as locking a free mutex. Scopes switch the
 * thread's counting on, pauses switch it off, and both put the earlier state back when they end.
 */
#include "support/BlockingCallCounter.h"
#include "support/CountedCallObserver.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/select.h>
#include <sys/uio.h>
#include <ctime>
#include <unistd.h>

#include <cstdarg>
#include <fcntl.h>

namespace
{
// Constant-initialised, so reading them never allocates or runs a constructor.
thread_local bool counting = false;
thread_local std::size_t calls = 0;
thread_local const char* firstCountedCall = nullptr;

inline void note (const char* name, const void* caller) noexcept
{
    if (counting && duna::testsupport::detail::observeCountedCall (name, caller))
    {
        // Only the pointer is kept, which is enough because the names are string literals.
        if (firstCountedCall == nullptr)
            firstCountedCall = name;
        ++calls;
    }
}

// The next definition of a function: libc's, or a sanitizer's interceptor.
template <typename Function>
Function next (const char* name, Function& cache) noexcept
{
    // RTLD_NEXT skips the wrapper itself; an ordinary lookup could find it again and recurse
    // without end.
    if (cache == nullptr)
        cache = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    return cache;
}

// This has to be a macro: the return address must be the wrapper's own, and each wrapper needs its
// own cached pointer. Noting comes before the forwarded call, so nothing runs after it that could
// change errno for the caller.
#define DUNA_FORWARD(name, ...) \
    static decltype (&::name) real = nullptr; \
    note (#name, __builtin_return_address (0)); \
    return next (#name, real) (__VA_ARGS__)
} // namespace

namespace duna::testsupport
{
ScopedBlockingCallCounter::ScopedBlockingCallCounter() noexcept
    : countAtStart (calls), wasCounting (counting)
{
    // Cleared only when nothing is being counted, so that an inner scope does not erase the name
    // an outer one recorded.
    if (! counting)
        firstCountedCall = nullptr;
    counting = true;
}

ScopedBlockingCallCounter::~ScopedBlockingCallCounter() noexcept { counting = wasCounting; }

std::size_t ScopedBlockingCallCounter::count() const noexcept { return calls - countAtStart; }

const char* ScopedBlockingCallCounter::firstCall() const noexcept { return firstCountedCall; }

// Paused calls are still forwarded, but neither counted nor shown to the observer. A pause with no
// scope open leaves counting off afterwards.
ScopedCountingPause::ScopedCountingPause() noexcept : wasCounting (counting) { counting = false; }
ScopedCountingPause::~ScopedCountingPause() noexcept { counting = wasCounting; }
} // namespace duna::testsupport

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m) { DUNA_FORWARD (pthread_mutex_lock, m); }
int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t) { DUNA_FORWARD (pthread_mutex_timedlock, m, t); }
int pthread_rwlock_rdlock (pthread_rwlock_t* l) { DUNA_FORWARD (pthread_rwlock_rdlock, l); }
int pthread_rwlock_wrlock (pthread_rwlock_t* l) { DUNA_FORWARD (pthread_rwlock_wrlock, l); }
int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m) { DUNA_FORWARD (pthread_cond_wait, c, m); }
int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t) { DUNA_FORWARD (pthread_cond_timedwait, c, m, t); }
int pthread_join (pthread_t t, void** r) { DUNA_FORWARD (pthread_join, t, r); }
int sem_wait (sem_t* s) { DUNA_FORWARD (sem_wait, s); }
int sem_timedwait (sem_t* s, const struct timespec* t) { DUNA_FORWARD (sem_timedwait, s, t); }
int nanosleep (const struct timespec* a, struct timespec* b) { DUNA_FORWARD (nanosleep, a, b); }
int clock_nanosleep (clockid_t c, int f, const struct timespec* a, struct timespec* b) { DUNA_FORWARD (clock_nanosleep, c, f, a, b); }
int usleep (useconds_t u) { DUNA_FORWARD (usleep, u); }
unsigned int sleep (unsigned int s) { DUNA_FORWARD (sleep, s); }
int sched_yield()
{
    // The same steps as DUNA_FORWARD, written out for a function with no arguments to pass.
    static decltype (&::sched_yield) real = nullptr;
    note ("sched_yield", __builtin_return_address (0));
    return next ("sched_yield", real)();
}
ssize_t write (int fd, const void* b, size_t n) { DUNA_FORWARD (write, fd, b, n); }
ssize_t read (int fd, void* b, size_t n) { DUNA_FORWARD (read, fd, b, n); }
ssize_t writev (int fd, const struct iovec* v, int n) { DUNA_FORWARD (writev, fd, v, n); }
ssize_t readv (int fd, const struct iovec* v, int n) { DUNA_FORWARD (readv, fd, v, n); }
ssize_t pwrite (int fd, const void* b, size_t n, off_t o) { DUNA_FORWARD (pwrite, fd, b, n, o); }
ssize_t pread (int fd, void* b, size_t n, off_t o) { DUNA_FORWARD (pread, fd, b, n, o); }
int close (int fd) { DUNA_FORWARD (close, fd); }
int fsync (int fd) { DUNA_FORWARD (fsync, fd); }
int poll (struct pollfd* f, nfds_t n, int t) { DUNA_FORWARD (poll, f, n, t); }
int select (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t) { DUNA_FORWARD (select, n, r, w, e, t); }

int open (const char* path, int flags, ...)
{
    mode_t mode = 0;
    // The mode argument exists only with these flags, and reading it otherwise is undefined.
    // O_TMPFILE includes the O_DIRECTORY bit, so all its bits are compared; a plain directory open
    // would pass a test for any one bit.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list args;
        va_start (args, flags);
        mode = (mode_t) va_arg (args, int);
        va_end (args);
    }
    DUNA_FORWARD (open, path, flags, mode);
}

int openat (int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list args;
        va_start (args, flags);
        mode = (mode_t) va_arg (args, int);
        va_end (args);
    }
    DUNA_FORWARD (openat, dir, path, flags, mode);
}
}
