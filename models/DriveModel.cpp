#include "models/DriveModel.h"

#include <algorithm>

void DriveModel::process (const float* input, float* output, int numSamples)
{
    if (numSamples > 0 && input != output)
        std::copy (input, input + numSamples, output);
}

void DriveModel::processWithCondition (const float* input, float, float* output, int numSamples)
{
    process (input, output, numSamples);
}
