#include <gtest/gtest.h>

#include "support/ModelFileFixtures.h"

#include <memory>
#include <random>

using namespace duna;

using namespace model_fixtures;

namespace
{
    std::vector<float> testSignal (int numSamples, unsigned seed, float amplitude)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> signal ((size_t) numSamples);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = amplitude * (0.7f * std::sin (0.05f * (float) i) + 0.3f * noise (rng));
        return signal;
    }

    // Runs the slot with the processing function that matches inputSize.
    void run (DriveModel& model, int inputSize, const float* input, float* output, int numSamples,
              float condition1, float condition2)
    {
        if (inputSize == 1)
            model.process (input, output, numSamples);
        else if (inputSize == 2)
            model.processWithCondition (input, condition1, output, numSamples);
        else
            model.processWithTwoConditions (input, condition1, condition2, output, numSamples);
    }
}

TEST (LstmNetwork, AnAllZeroNetworkReturnsItsInputExactly)
{
    auto model = std::make_unique<DriveModel>();
    const std::vector<float> input { 0.0f, 1.0f, -1.0f, 0.25f, 3.5f, -1.0e-30f, 1.0e-3f, -17.0f, 5.0e4f, -2.0e6f };

    for (int inputSize : { 1, 2, 3 })
    {
        std::vector<float> output (input.size());
        run (*model, inputSize, input.data(), output.data(), (int) input.size(), 0.75f, -0.5f);

        for (size_t i = 0; i < input.size(); ++i)
            EXPECT_EQ (output[i], input[i]) << "inputs " << inputSize << ", sample " << i;
    }

    const auto check = [] (const auto& layer)
    {
        for (int u = 0; u < 40; ++u)
        {
            for (int gate = 0; gate < 3; ++gate)
                EXPECT_EQ (layer.gateValues[gate][u], 0.5f);
            EXPECT_EQ (layer.gateValues[3][u], 0.0f);
            EXPECT_EQ (layer.cellState[u], 0.0f);
            EXPECT_EQ (layer.hiddenState[u], 0.0f);
        }
    };
    check (model->network1.lstm);
    check (model->network2.lstm);
    check (model->network3.lstm);
}

// The reference reads the file's tensors in their own gate order with exact
// activations, so any fault in the gate mapping, the transposition, the bias
// sum, the dense layer or the residual shows as an error of order 0.01 or more;
// the float network with its fast activations stays near 1e-5.
TEST (LstmNetwork, MatchesADoublePrecisionReferenceOfTheModelFile)
{
    const struct { int inputSize; unsigned seed; float amplitude; } cases[] = {
        { 1, 11, 0.8f }, { 1, 12, 3.0f }, { 2, 21, 1.0f }, { 3, 31, 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto tensors = randomTensors (c.inputSize, c.seed);
        auto model = std::make_unique<DriveModel>();
        model->loadFromJson (toBlock (toJson (tensors)));
        ASSERT_EQ (model->inputSize, c.inputSize);

        ReferenceLstm reference (tensors);
        const auto input = testSignal (1000, c.seed, c.amplitude);
        std::vector<float> output (input.size());
        const int blockSize = 64;
        double worst = 0.0, largestOutput = 0.0;

        for (size_t start = 0; start < input.size(); start += blockSize)
        {
            const int n = (int) std::min<size_t> (blockSize, input.size() - start);
            const float condition1 = 0.3f + 0.1f * (float) (start / blockSize % 5);
            const float condition2 = -0.6f;

            // An empty call moves the ramp's start, so the condition is held
            // from the block's first sample on, as the reference has it.
            if (c.inputSize == 2)
                model->processWithCondition (nullptr, condition1, nullptr, 0);

            run (*model, c.inputSize, input.data() + start, output.data() + start, n, condition1, condition2);

            for (size_t i = start; i < start + (size_t) n; ++i)
            {
                const double expected = reference.step ({ (double) input[i], (double) condition1, (double) condition2 });
                worst = std::max (worst, std::abs (output[i] - expected));
                largestOutput = std::max (largestOutput, std::abs (expected - input[i]));
            }
        }

        EXPECT_LT (worst, 1e-4) << "inputs " << c.inputSize << ", seed " << c.seed;
        EXPECT_GT (largestOutput, 0.05) << "the network must actually shape the signal";
    }
}

TEST (LstmNetwork, StatePersistsAcrossBlocksAndOnlyTheSameHistoryRepeats)
{
    const auto file = toBlock (toJson (randomTensors (1, 5)));
    auto a = std::make_unique<DriveModel>();
    auto b = std::make_unique<DriveModel>();
    a->loadFromJson (file);
    b->loadFromJson (file);

    const auto input = testSignal (256, 3, 0.9f);
    std::vector<float> outA (256), outB (256);

    // One block against four: the same samples from the same state.
    a->process (input.data(), outA.data(), 256);
    for (int i = 0; i < 256; i += 64)
        b->process (input.data() + i, outB.data() + i, 64);
    EXPECT_EQ (outA, outB);

    // Different earlier audio, same next block: the outputs differ.
    const auto other = testSignal (64, 4, 0.9f);
    std::vector<float> scratch (64);
    b->process (other.data(), scratch.data(), 64);
    a->process (input.data(), outA.data(), 64);
    b->process (input.data(), outB.data(), 64);
    EXPECT_NE (std::vector<float> (outA.begin(), outA.begin() + 64), std::vector<float> (outB.begin(), outB.begin() + 64));
}
