#pragma once

#include "plugin/DriveCatalogue.h"

#include <cmath>
#include <optional>

namespace duna
{

// What the selection rule yields for one drive type, rate and Ultra Mode: the
// slot to run (none at an unknown rate without Ultra Mode) and the base-2
// logarithm of the Ultra Mode oversampling ratio (none at an unknown rate, when
// the previous factor stays).
struct ModelChoice
{
    std::optional<int> slot;
    std::optional<int> oversamplingFactor;
};

// Rates are compared exactly: a host rate that is slightly off a family's rate
// has no model trained for it.
inline ModelChoice chooseModel (int driveType, double sampleRate, bool ultraMode) noexcept
{
    ModelChoice choice;
    std::optional<int> family;

    for (const auto& familyRate : familyRates)
    {
        if (sampleRate == familyRate.rate)
        {
            family = familyRate.family;
            choice.oversamplingFactor = rateFamilies[familyRate.family].ultraModeFactor;
            break;
        }
    }

    // Types outside the bank would index the two unloaded slots or beyond.
    if (driveType < 0 || driveType >= numDriveTypes)
        return choice;

    if (ultraMode)
        choice.slot = modelSlot (driveType, ultraModeFamily);
    else if (family.has_value())
        choice.slot = modelSlot (driveType, *family);

    return choice;
}

// The drive type as the chain reads "driveTypeKnob": truncated toward zero;
// -1 for a value that names no type (unreachable through the parameter's range).
inline int driveTypeFromValue (float value) noexcept
{
    if (! (value > -1.0f && value < (float) numDriveTypes))
        return -1;

    return (int) value;
}

} // namespace duna
