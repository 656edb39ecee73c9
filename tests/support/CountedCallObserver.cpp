/*
 * Keeps one observer per thread and tells it about calls that the counters are about to count.
 * Scopes nest: each saves the observer it replaces and restores it at the end, so they must close
 * in reverse order.
 */
#include "support/CountedCallObserver.h"

namespace
{
// Constant-initialised, so reading them never allocates or runs a constructor.
thread_local duna::testsupport::ScopedCountedCallObserver::Function observer = nullptr;
thread_local void* observerContext = nullptr;
thread_local bool insideObserver = false;
} // namespace

namespace duna::testsupport
{
ScopedCountedCallObserver::ScopedCountedCallObserver (Function function, void* context) noexcept
    : previousFunction (observer), previousContext (observerContext)
{
    observer = function;
    observerContext = context;
}

ScopedCountedCallObserver::~ScopedCountedCallObserver() noexcept
{
    observer = previousFunction;
    observerContext = previousContext;
}

bool detail::observeCountedCall (const char* call, const void* caller) noexcept
{
    // Without this, an observer that allocates or locks would be called again from inside itself.
    if (insideObserver)
        return false;

    if (observer != nullptr)
    {
        insideObserver = true;
        observer (observerContext, call, caller);
        insideObserver = false;
    }

    return true;
}
} // namespace duna::testsupport
