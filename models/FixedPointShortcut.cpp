#include "models/FixedPointShortcut.h"

#include <atomic>

namespace
{
    std::atomic<bool> shortcutEnabled { true };
}

void duna::setFixedPointShortcutEnabled (bool enabled) noexcept
{
    shortcutEnabled.store (enabled, std::memory_order_relaxed);
}

bool duna::isFixedPointShortcutEnabled() noexcept
{
    return shortcutEnabled.load (std::memory_order_relaxed);
}
