#pragma once

#include "plugin/ModelSelection.h"

namespace duna
{

// Each drive type's loudness at the lowest drive ("offset", dB) and how much
// louder it gets up to full drive ("slope", dB); the make-up undoes both.
struct DriveCalibration
{
    float slope;
    float offset;
};

inline constexpr DriveCalibration driveCalibrations[numDriveTypes] = {
    { 14.2278f, -1.29831f }, // API
    { 10.135f, 2.0457f },    // NEVE
    { 16.3549f, 2.00093f },  // TRI
    { 13.2861f, -5.6871f },  // PEN
};

// The mixed precisions are deliberate: the values must match the calibration
// they were measured against to the last float step.
inline float makeupDecibels (float slope, float offset, float drive) noexcept
{
    const auto compensation = (float) ((double) slope * ((double) drive - 0.1) / 0.9);
    const float difference = offset - compensation;
    return (float) ((double) difference + 5.84661);
}

} // namespace duna
