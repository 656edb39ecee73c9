#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json_fwd.hpp>

#include "models/CycleReplay.h"
#include "models/LstmNetwork.h"

#include <cstdint>
#include <string>
#include <vector>

namespace duna
{
// One slot of the processor's model banks: a neural drive model of one drive
// type and sample-rate family, run over blocks of one channel. It holds one
// network per input count; a model file fills the one its input count names.
//
// The slot is inline arrays only: it owns no heap memory, and none of the
// processing functions allocates, locks or calls anything but the network step.
// input and output may be the same buffer.
class DriveModel
{
public:
    int inputSize = 1;
    float lastCondition = 0.0f;
    float conditionStep = 0.0f;
    bool conditionRamping = false;

    LstmNetwork<1> network1;
    LstmNetwork<2> network2;
    LstmNetwork<3> network3;

    alignas (16) float inputFrame2[4] {};
    alignas (16) float inputFrame3[4] {};

    // Where process last found network1 at a fixed point: a step on the sample
    // with these bits left h and c bit for bit as they are here, under this
    // floating-point mode, and gave this output. While all of that still holds,
    // a sample with the same bits gives the same output and changes nothing, so
    // process repeats the output instead of computing it. Reset and loading
    // forget it; a change of h or c is noticed.
    struct FixedPoint
    {
        bool reached = false;
        std::uint32_t sampleBits = 0;
        float output = 0.0f;
        std::intptr_t floatingPointMode = 0;
        alignas (16) float hiddenState[LstmLayer<1>::hiddenSize] {};
        alignas (16) float cellState[LstmLayer<1>::hiddenSize] {};
    };

    FixedPoint fixedPoint;

    // Where network1 does not come to rest under +0 samples but falls into a
    // short cycle, process replays the cycle's outputs instead of computing
    // them (models/CycleReplay.h). Reset and loading forget it.
    CycleReplay cycle;

    //==============================================================================
    // Runs network1 (models with the sample as their only input). A run of
    // samples that repeat the one at which the network reached a fixed point
    // repeats that step's output without computing it, and a run of +0 samples
    // in a cycle of the network's state replays the cycle's outputs.
    void process (const float* input, float* output, int numSamples) noexcept;

    // Runs network2 with the condition ramped linearly across the block from
    // the previous call's condition; the next block starts at this one.
    void processWithCondition (const float* input, float condition, float* output, int numSamples) noexcept;

    // Runs network3 with both conditions held for the block.
    void processWithTwoConditions (const float* input, float condition1, float condition2,
                                   float* output, int numSamples) noexcept;

    // Clears h and c of the network that process (inputSize 1) or
    // processWithCondition (any other inputSize) runs.
    void reset() noexcept;

    //==============================================================================
    // Loads a JSON model file. The whole file is checked first; a file that is
    // not valid JSON, lacks a member, holds a tensor outside the expected shapes
    // or a number that is not finite as a float throws an exception derived
    // from nlohmann::json::exception (the library's own or ModelFileError) and
    // leaves the slot exactly as it was. An "input_size" other than 1, 2 or 3
    // is stored without loading any weights.
    void loadFromJson (const juce::MemoryBlock& modelFile);

    // What loading the file that another slot loaded would do, without parsing
    // it again: that slot's input count and the weights of the network it names
    // are copied; the state stays.
    void loadWeightsFrom (const DriveModel& loaded) noexcept;

    template <int numInputs>
    static void loadLstmWeights (const nlohmann::json& stateDict, const std::string& prefix,
                                 LstmLayer<numInputs>& layer, bool hasBias);

    static void loadDenseWeights (const nlohmann::json& stateDict, const std::string& prefix,
                                  DenseLayer& dense, bool hasBias);

    // Rows become columns. Row 0 gives the number of columns; the other rows
    // must be at least as long.
    static std::vector<std::vector<float>> transpose (const std::vector<std::vector<float>>& x);
};

} // namespace duna
