#pragma once

// A stage whose state one step left bit for bit unchanged gives the same output
// at every following step on the same input, so it may repeat that output
// instead of computing it: silence then costs next to nothing. The same holds
// for a state that comes back after a few steps, a cycle, whose outputs may be
// replayed (models/CycleReplay.h). The result is the same either way; tests and
// benchmarks turn both shortcuts off to compare them with every step computed,
// and nothing else needs to.
namespace duna
{
    void setFixedPointShortcutEnabled (bool enabled) noexcept;
    bool isFixedPointShortcutEnabled() noexcept;
}
