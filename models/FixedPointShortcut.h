#pragma once

// A stage whose state one step left bit for bit unchanged gives the same output
// at every following step on the same input, so it may repeat that output
// instead of computing it: silence then costs next to nothing. The result is
// the same either way; tests and benchmarks turn the shortcut off to compare it
// with every step computed, and nothing else needs to.
namespace duna
{
    void setFixedPointShortcutEnabled (bool enabled) noexcept;
    bool isFixedPointShortcutEnabled() noexcept;
}
