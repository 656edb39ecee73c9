/*
 * Compares the processing paths of different vector widths and demands equal bits, not just close
 * values. The comparison tests load one file into several slots or networks, select a path for a
 * limited scope, and feed all of them the same random blocks. State carries over from block to
 * block, so a small deviation has time to grow, and both the outputs and the whole objects are
 * compared after each block. Fixed seeds make a failure repeatable from the numbers in its
 * message.
 */
#include <gtest/gtest.h>

#include "support/ModelFileFixtures.h"
#include "support/SimdPathSupport.h"

#include <iterator>
#include <limits>
#include <memory>

using namespace duna;

using namespace model_fixtures;

namespace
{
    // Keeps only the paths this processor can execute, since unsupported instructions would end
    // the test program. The result may be empty, which the caller has to handle.
    std::vector<SimdPath> widePaths()
    {
        std::vector<SimdPath> paths;
        for (auto path : { SimdPath::avx2, SimdPath::avx512 })
            if (isSimdPathSupported (path))
                paths.push_back (path);
        return paths;
    }

    // Audio from silence to far beyond full scale, so that the activations see
    // arguments up to and past their clamp.
    std::vector<float> block (std::mt19937& rng, size_t numSamples)
    {
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
        std::uniform_int_distribution<int> kind (0, 9);
        // The exponent runs from -3 to 3, so the scale lies between 0.001 and 1000. It is drawn
        // once, which makes whole blocks quiet or loud.
        const float scale = std::pow (10.0f, 3.0f * unit (rng));
        std::vector<float> samples (numSamples);
        // About one sample in ten ignores the scale and reaches up to 20000 either way, so quiet
        // blocks contain sudden peaks too.
        for (auto& x : samples)
            x = kind (rng) == 0 ? 2.0e4f * unit (rng) : scale * unit (rng);
        return samples;
    }
}

TEST (SimdPath, TheWidestSupportedPathIsActiveByDefault)
{
    EXPECT_EQ (activeSimdPath(), widestSupportedSimdPath());
    // The four-lane path is the baseline for the other tests, so it has to be available on every
    // processor.
    EXPECT_TRUE (isSimdPathSupported (SimdPath::fourLane));
}

// Every wide path must reproduce the four-lane path bit for bit: outputs and
// the whole slot (gates, projections, cell and hidden state) after each block.
TEST (SimdPath, WidePathsAreBitIdenticalToTheFourLanePath)
{
    const auto paths = widePaths();
    if (paths.empty())
        GTEST_SKIP() << "this processor offers no wider path";

    for (auto path : paths)
    {
        for (int inputSize : { 1, 2, 3 })
        {
            for (unsigned seed : { 1u, 2u, 3u })
            {
                // Larger weights push the gates into saturation as well.
                const float weightScale = seed == 3 ? 2.0f : 0.4f;
                // Each combination gets its own file: seed 2 with 3 inputs uses 203.
                const auto file = toBlock (toJson (randomTensors (inputSize, 100 * seed + (unsigned) inputSize, weightScale, 1.5f)));

                auto reference = std::make_unique<DriveModel>();
                auto wide = std::make_unique<DriveModel>();
                reference->loadFromJson (file);
                wide->loadFromJson (file);

                // Seeded afresh for each combination, so every path is tested with the same audio.
                std::mt19937 rng (seed);
                std::uniform_real_distribution<float> condition (-1.0f, 1.0f);

                for (int b = 0; b < 40; ++b)
                {
                    // Lengths run from 1 to 100, so many blocks are not a whole number of vectors
                    // long.
                    const auto input = block (rng, 1 + (size_t) rng() % 100);
                    const int n = (int) input.size();
                    // Drawn once per block and passed to both slots, so their condition ramps must
                    // agree as well.
                    const float c1 = condition (rng), c2 = condition (rng);
                    std::vector<float> expected (input.size()), actual (input.size());

                    for (auto [model, out, p] : { std::tuple { reference.get(), &expected, SimdPath::fourLane },
                                                  std::tuple { wide.get(), &actual, path } })
                    {
                        // If the switch failed, both slots could run the same path and the
                        // comparison would pass without testing anything, hence the assertion.
                        ScopedSimdPath scoped (p);
                        ASSERT_TRUE (scoped.ok);

                        if (inputSize == 1)       model->process (input.data(), out->data(), n);
                        else if (inputSize == 2)  model->processWithCondition (input.data(), c1, out->data(), n);
                        else                      model->processWithTwoConditions (input.data(), c1, c2, out->data(), n);
                    }

                    // memcmp tells -0.0f from 0.0f and accepts NaNs with equal bits; comparing the
                    // floats with == would do neither.
                    ASSERT_EQ (std::memcmp (expected.data(), actual.data(), expected.size() * sizeof (float)), 0)
                        << getSimdPathName (path) << ", inputs " << inputSize << ", seed " << seed << ", block " << b;
                    // Catches a deviation in the state even when it has not reached the output
                    // yet.
                    ASSERT_TRUE (bytesOf (*reference) == bytesOf (*wide))
                        << getSimdPathName (path) << ", inputs " << inputSize << ", seed " << seed << ", block " << b;
                }
            }
        }
    }
}

// A slot runs the one-input network a block at a time, with h and c held in
// the kernel; on every path this must equal single steps of the four-lane
// step kernel, sample for sample and in the whole network after each block,
// and so must the path's own single steps.
// Blocks of 0, 1 and odd sizes, in place and not, NaN and infinite samples.
TEST (SimdPath, BlockKernelsEqualSingleStepsOnEveryPath)
{
    for (auto path : supportedPaths())
    {
        for (unsigned seed : { 1u, 2u, 3u })
        {
            const float weightScale = seed == 3 ? 2.0f : 0.4f;
            const auto file = toBlock (toJson (randomTensors (1, 700 + seed, weightScale, 1.5f)));

            auto model = std::make_unique<DriveModel>();
            model->loadFromJson (file);
            // Copied after loading, so all three networks start from the same weights and state.
            auto reference = std::make_unique<LstmNetwork<1>> (model->network1);
            auto singleSteps = std::make_unique<LstmNetwork<1>> (model->network1);

            std::mt19937 rng (seed);
            // The sizes repeat every six blocks. Blocks 10 and 11 get 64 and 100 samples, so
            // input[1] exists when the special values are written there.
            const size_t sizes[] = { 0, 1, 2, 17, 64, 100 };

            for (int b = 0; b < 30; ++b)
            {
                auto input = block (rng, sizes[(size_t) b % std::size (sizes)]);
                // The networks are not reset afterwards, so whatever a NaN or an infinity leaves
                // in the state is compared through the remaining blocks too.
                if (b == 10)
                    input[1] = std::numeric_limits<float>::quiet_NaN();
                if (b == 11)
                    input[1] = -std::numeric_limits<float>::infinity();

                std::vector<float> expected (input.size()), stepped (input.size());
                for (auto [network, out, p] : { std::tuple { reference.get(), &expected, SimdPath::fourLane },
                                                std::tuple { singleSteps.get(), &stepped, path } })
                {
                    ScopedSimdPath scoped (p);
                    for (size_t i = 0; i < input.size(); ++i)
                    {
                        // step takes its sample from inputs, so they are filled before each call.
                        // Its result lacks the dry signal, which is added to match what process
                        // writes.
                        std::fill (std::begin (network->inputs), std::end (network->inputs), input[i]);
                        (*out)[i] = network->step() + input[i];
                    }
                }

                // Starts as a copy of input, so that the same buffer can be source and target in
                // the even blocks.
                auto actual = input;
                {
                    ScopedSimdPath scoped (path);
                    ASSERT_TRUE (scoped.ok);
                    // With six sizes in turn, the in-place blocks are those of 0, 2 and 64
                    // samples, the others those of 1, 17 and 100.
                    if (b % 2 == 0)
                        model->process (actual.data(), actual.data(), (int) actual.size());
                    else
                        model->process (input.data(), actual.data(), (int) actual.size());
                }

                ASSERT_TRUE (sameBits (expected, actual)) << getSimdPathName (path) << ", seed " << seed << ", block " << b;
                // The network object includes inputs, so the block kernel must also leave there
                // what the single steps leave.
                ASSERT_EQ (std::memcmp (reference.get(), &model->network1, sizeof (LstmNetwork<1>)), 0)
                    << getSimdPathName (path) << ", seed " << seed << ", block " << b;

                ASSERT_TRUE (sameBits (expected, stepped)) << getSimdPathName (path) << " single steps, seed " << seed << ", block " << b;
                ASSERT_EQ (std::memcmp (reference.get(), singleSteps.get(), sizeof (LstmNetwork<1>)), 0)
                    << getSimdPathName (path) << " single steps, seed " << seed << ", block " << b;
            }
        }
    }
}
