#pragma once

#include <cmath>
#include <optional>

namespace duna
{

// The sample rates each family of models was made for: the family's place in
// the bank (its models take slots numDriveTypes * group onwards) and the base-2
// logarithm of the Ultra Mode oversampling ratio at that rate, which takes
// every family to 176.4 or 192 kHz.
struct RateFamily
{
    double rate;
    int group;
    int oversamplingFactor;
};

// numDriveTypes, numRateFamilies and rateFamilies, from facts/drive.json
// (which the model-training tools read too).
#include "facts/DriveModelFamilies.inc"

// The bank slot of the highest family, 176.4 and 192 kHz: Ultra Mode always
// runs these models.
constexpr int ultraModeFirstSlot = numDriveTypes * (numRateFamilies - 1);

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
    std::optional<int> group;

    for (const auto& family : rateFamilies)
    {
        if (sampleRate == family.rate)
        {
            group = family.group;
            choice.oversamplingFactor = family.oversamplingFactor;
            break;
        }
    }

    // Types outside the bank would index the two unloaded slots or beyond.
    if (driveType < 0 || driveType >= numDriveTypes)
        return choice;

    if (ultraMode)
        choice.slot = ultraModeFirstSlot + driveType;
    else if (group.has_value())
        choice.slot = driveType + numDriveTypes * *group;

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
