#pragma once

#include "models/FixedPointShortcut.h"

// Turns the silence shortcuts (fixed point and cycle replay) on or off for one
// test and puts the previous setting back, so tests can compare against every
// step computed.
class ScopedShortcut
{
public:
    explicit ScopedShortcut (bool enabled) : previous (duna::isFixedPointShortcutEnabled())
    {
        duna::setFixedPointShortcutEnabled (enabled);
    }
    ~ScopedShortcut() { duna::setFixedPointShortcutEnabled (previous); }

    ScopedShortcut (const ScopedShortcut&) = delete;
    ScopedShortcut& operator= (const ScopedShortcut&) = delete;

private:
    bool previous;
};
