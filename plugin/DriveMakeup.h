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

// driveCalibrations (one row per drive type) and makeupConstantDb, from
// facts/drive.json: the model-training tools calibrate their reference circuits
// to the same table.
#include "facts/DriveMakeup.inc"

// The mixed precisions are deliberate: the values must match the calibration
// they were measured against to the last float step.
inline float makeupDecibels (float slope, float offset, float drive) noexcept
{
    const auto compensation = (float) ((double) slope * ((double) drive - 0.1) / 0.9);
    const float difference = offset - compensation;
    return (float) ((double) difference + makeupConstantDb);
}

} // namespace duna
