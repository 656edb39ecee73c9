#pragma once

#include "plugin/DriveCatalogue.h"

namespace duna
{

// The make-up row of a drive type, from the catalogue.
constexpr const DriveCalibration& driveCalibration (int driveType) noexcept { return driveTypes[driveType].makeup; }

// The mixed precisions are deliberate: the values must match the calibration
// they were measured against to the last float step.
inline float makeupDecibels (float slope, float offset, float drive) noexcept
{
    const auto compensation = (float) ((double) slope * ((double) drive - 0.1) / 0.9);
    const float difference = offset - compensation;
    return (float) ((double) difference + makeupConstantDb);
}

} // namespace duna
