#pragma once

#include <string_view>

namespace duna
{

// How loud a drive type is at the lowest drive ("offset", dB) and how much
// louder it gets up to full drive ("slope", dB); the make-up undoes both.
struct DriveCalibration
{
    float slope;
    float offset;
};

// A drive type, as the model files and the Drive Type knob's labels name it.
struct DriveType
{
    std::string_view name;
    DriveCalibration makeup;
};

// The sample rates one set of models was trained for, and the base-2 logarithm
// of the Ultra Mode oversampling ratio there, which takes every family to the
// highest family's rates.
struct RateFamily
{
    std::string_view name;
    int ultraModeFactor;
};

// A host rate that runs a family's models (some families cover two rates).
struct FamilyRate
{
    double rate;
    int family;
};

// The catalogue, generated from facts/drive.json (the model-training tools
// read the same file): numDriveTypes and driveTypes in "driveTypeKnob" order,
// makeupConstantDb, numRateFamilies and rateFamilies from the lowest rate up,
// and familyRates.
#include "facts/DriveCatalogue.inc"

// Each (type, family) pair has one model, in a bank ordered family by family.
inline constexpr int numDriveModels = numDriveTypes * numRateFamilies;

constexpr int modelSlot (int driveType, int family) noexcept { return driveType + numDriveTypes * family; }

// Ultra Mode always runs the highest family's models.
inline constexpr int ultraModeFamily = numRateFamilies - 1;

} // namespace duna
