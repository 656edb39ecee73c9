/*
 * Holds one process-wide switch, initially on, which threads may set and read concurrently without
 * a data race.
 */
#include "models/FixedPointShortcut.h"

#include <atomic>

namespace duna
{
namespace
{
    std::atomic<bool> shortcutEnabled { true };
}

void setFixedPointShortcutEnabled (bool enabled) noexcept
{
    // Relaxed order is enough because the flag publishes no other data.
    shortcutEnabled.store (enabled, std::memory_order_relaxed);
}

bool isFixedPointShortcutEnabled() noexcept
{
    return shortcutEnabled.load (std::memory_order_relaxed);
}

} // namespace duna
