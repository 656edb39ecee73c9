#pragma once

#include "models/FixedPointShortcut.h"

namespace duna::testsupport
{
// Turns the silence shortcuts (fixed point and cycle replay) on or off for one
// test and puts the previous setting back, so tests can compare against every
// step computed.
class ScopedShortcut
{
public:
    explicit ScopedShortcut (bool enabled) : previous (isFixedPointShortcutEnabled())
    {
        setFixedPointShortcutEnabled (enabled);
    }
    ~ScopedShortcut() { setFixedPointShortcutEnabled (previous); }

    ScopedShortcut (const ScopedShortcut&) = delete;
    ScopedShortcut& operator= (const ScopedShortcut&) = delete;

private:
    bool previous;
};

} // namespace duna::testsupport
