/*
 * Checks how a DriveModel slot handles its conditions, buffers, sample counts and reset, using
 * networks with random weights. The ramp test steps a copy of the network by hand and compares
 * outputs, while other tests run two slots side by side or compare the bytes of a whole slot
 * before and after a call. They read the slot's members directly, so they depend on its layout as
 * well as its behaviour. Apart from the NaN test, which processes no samples, each loads a model
 * before processing.
 */
#include <gtest/gtest.h>

#include "support/ModelFileFixtures.h"

#include <cmath>
#include <memory>
#include <optional>

using namespace duna;

using namespace model_fixtures;

namespace
{
    // The seed fixes the sequence, so a failure repeats on the next run and calls with different
    // seeds get different audio.
    std::vector<float> noise (size_t numSamples, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> v (numSamples);
        for (auto& x : v)
            x = dist (rng);
        return v;
    }

    // Copies raw bytes because the result is compared byte by byte: a member-wise copy may leave
    // different padding. This works only while DriveModel owns nothing through a pointer, since
    // two slots would then release the same memory.
    std::unique_ptr<DriveModel> copyOf (const DriveModel& model)
    {
        auto copy = std::make_unique<DriveModel>();
        std::memcpy (static_cast<void*> (copy.get()), &model, sizeof (DriveModel));
        return copy;
    }

    // Clears h and c and leaves weights and everything else alone. It is a template because
    // network1 and network2 have layers of different types.
    template <int numInputs>
    void clearState (LstmLayer<numInputs>& layer)
    {
        std::fill (std::begin (layer.hiddenState), std::end (layer.hiddenState), 0.0f);
        std::fill (std::begin (layer.cellState), std::end (layer.cellState), 0.0f);
    }
}

// The condition fed to the network, sample by sample, is replayed on a copy of
// the network with the values each scenario should produce: a linear ramp over
// one call from the previous call's condition (ending at the new one), or the
// condition itself when it has not changed.
TEST (DriveModel, RampsTheConditionOverOneCallFromThePreviousOne)
{
    struct Call { float condition; int numSamples; bool resetFirst = false; };

    // In the first scenario the ramp from 0 to 0.8 over 16 samples gives the first sample 0.05 and
    // the last 0.8. After an empty call at 0.8 the next call has nothing to ramp and holds 0.8. A
    // one-sample block jumps straight to its condition. After the reset the ramp still starts at
    // 0.6, so its first sample gets 0.6 - 0.4 / 16 = 0.575.
    const struct { const char* name; std::vector<Call> calls; } scenarios[] = {
        { "first call ramps from 0",            { { 0.8f, 16 } } },
        { "unchanged condition is held",        { { 0.8f, 16 }, { 0.8f, 16 }, { 0.8f, 5 } } },
        { "empty call moves the ramp's start",  { { 0.8f, 0 }, { 0.8f, 16 } } },
        { "down, up, one-sample blocks",        { { 0.5f, 8 }, { -0.25f, 8 }, { 1.0f, 32 }, { 0.0f, 1 }, { 0.3f, 1 } } },
        { "reset keeps the ramp's start",       { { 0.6f, 16 }, { 0.2f, 16, true } } },
    };

    const auto file = toBlock (toJson (randomTensors (2, 9)));

    for (const auto& scenario : scenarios)
    {
        auto model = std::make_unique<DriveModel>();
        model->loadFromJson (file);
        // Copied before any audio runs, so the probe and the slot start from the same weights and
        // state.
        auto probe = std::make_unique<LstmNetwork<2>> (model->network2);

        // Mirrors the slot's lastCondition. It starts at 0 and, like the slot's own value, is not
        // touched by a reset.
        float last = 0.0f;
        double worst = 0.0;
        unsigned seed = 1;

        for (const auto& call : scenario.calls)
        {
            if (call.resetFirst)
            {
                model->reset();
                clearState (probe->lstm);
            }

            const auto input = noise ((size_t) call.numSamples, seed++);
            std::vector<float> output (input.size());
            model->processWithCondition (input.data(), call.condition, output.data(), call.numSamples);

            for (int i = 0; i < call.numSamples; ++i)
            {
                // Counting from i + 1 makes the fraction reach 1 on the last sample of the call,
                // so the next call continues from exactly this condition.
                const double fraction = (double) (i + 1) / call.numSamples;
                const float expectedCondition = call.condition == last ? call.condition
                                                                       : (float) (last + (call.condition - last) * fraction);
                probe->inputs[0] = input[(size_t) i];
                probe->inputs[1] = expectedCondition;
                // The network's output is a correction added to the dry input, so the probe has to
                // add the input as well. Each step advances the probe's state, which is why it
                // must run once for every sample the slot processes.
                const float expected = probe->step() + input[(size_t) i];
                worst = std::max (worst, (double) std::abs (output[(size_t) i] - expected));
            }

            // Checked after empty calls too: they process nothing but still update both fields.
            EXPECT_EQ (model->conditionRamping, call.condition != last) << scenario.name;
            EXPECT_EQ (model->lastCondition, call.condition) << scenario.name;
            last = call.condition;
        }

        // A ramp one sample off, or one that starts at the wrong value, moves
        // the output by 1e-3 or more with these weights.
        EXPECT_LT (worst, 2e-6) << scenario.name;
    }
}

TEST (DriveModel, ANaNConditionAlwaysCountsAsAChange)
{
    DriveModel model;
    const float nan = std::nanf ("");

    // A NaN compares unequal to itself, so the second call counts as a change although it passes
    // the same value. With a count of 0 the null buffers are never read or written.
    model.processWithCondition (nullptr, nan, nullptr, 0);
    model.processWithCondition (nullptr, nan, nullptr, 0);
    EXPECT_TRUE (model.conditionRamping);

    model.processWithCondition (nullptr, 0.5f, nullptr, 0);
    EXPECT_TRUE (model.conditionRamping);
    // Now the condition equals the previous one, which shows that a NaN does not leave the slot
    // ramping for good.
    model.processWithCondition (nullptr, 0.5f, nullptr, 0);
    EXPECT_FALSE (model.conditionRamping);
}

TEST (DriveModel, InPlaceProcessingEqualsSeparateBuffers)
{
    for (int inputSize : { 1, 2, 3 })
    {
        const auto file = toBlock (toJson (randomTensors (inputSize, 40 + (unsigned) inputSize)));
        auto separate = std::make_unique<DriveModel>();
        auto inPlace = std::make_unique<DriveModel>();
        separate->loadFromJson (file);
        inPlace->loadFromJson (file);

        for (int block = 0; block < 6; ++block)
        {
            const auto input = noise (100, (unsigned) block);
            std::vector<float> output (input.size());
            auto buffer = input;
            // Integer division gives 0, 0, 0.2, 0.2, 0.4, 0.4 over the six blocks, so blocks 2 and
            // 4 ramp and the others hold. Both ways of feeding the condition are thus tried in
            // place.
            const float condition = 0.2f * (float) (block / 2);

            if (inputSize == 1)
            {
                separate->process (input.data(), output.data(), 100);
                inPlace->process (buffer.data(), buffer.data(), 100);
            }
            else if (inputSize == 2)
            {
                separate->processWithCondition (input.data(), condition, output.data(), 100);
                inPlace->processWithCondition (buffer.data(), condition, buffer.data(), 100);
            }
            else
            {
                separate->processWithTwoConditions (input.data(), condition, -condition, output.data(), 100);
                inPlace->processWithTwoConditions (buffer.data(), condition, -condition, buffer.data(), 100);
            }

            // Equality is exact because both slots do the same arithmetic. The second assertion
            // rules out a pair that agree only because neither changed the audio.
            ASSERT_EQ (buffer, output) << "inputs " << inputSize << ", block " << block;
            ASSERT_NE (output, input);
        }
    }
}

TEST (DriveModel, NonPositiveSampleCountsProcessNothing)
{
    auto model = std::make_unique<DriveModel>();
    model->loadFromJson (toBlock (toJson (randomTensors (1, 3))));
    std::vector<float> audio (32, 0.5f);
    // Gives the slot some state first, so that an unwanted change to it would show in the bytes.
    model->process (audio.data(), audio.data(), 32);

    const auto before = bytesOf (*model);
    // The 9 is a marker: an output sample written by mistake would replace it.
    std::vector<float> output (4, 9.0f);

    for (int n : { 0, -1, -1000 })
    {
        model->process (audio.data(), output.data(), n);
        // Here even an empty call must leave each byte as it was, unlike processWithCondition,
        // where an empty call moves the ramp's start.
        model->processWithTwoConditions (audio.data(), 0.1f, 0.2f, output.data(), n);
    }

    EXPECT_TRUE (bytesOf (*model) == before);
    EXPECT_EQ (output, std::vector<float> (4, 9.0f));
}

// reset clears h and c of the network that the processor runs for the slot's
// input count (network1 for 1, network2 for anything else) and nothing more.
TEST (DriveModel, ResetClearsOnlyTheStateOfTheNetworkInUse)
{
    // Input size 3 also clears network2, not the network for three inputs, and sizes 0 and 4,
    // which have no network of their own, fall to network2 as well.
    const struct { int inputSize; int clearedNetwork; } cases[] = { { 1, 1 }, { 2, 2 }, { 3, 2 }, { 0, 2 }, { 4, 2 } };

    for (const auto& c : cases)
    {
        // Fill all three networks, the one named by c.inputSize last.
        auto model = std::make_unique<DriveModel>();
        for (int n : { 1, 2, 3 })
            if (n != c.inputSize)
                model->loadFromJson (toBlock (toJson (randomTensors (n, 60 + (unsigned) n))));

        // Sizes 0 and 4 borrow the tensors of a one-input network, and only the input_size field
        // is then overwritten, so the slot ends up with a count that does not match its weights.
        auto last = toJson (randomTensors (c.inputSize >= 1 && c.inputSize <= 3 ? c.inputSize : 1, 70));
        last["model_data"]["input_size"] = c.inputSize;
        model->loadFromJson (toBlock (last));
        ASSERT_EQ (model->inputSize, c.inputSize);

        auto audio = noise (50, 8);
        // Running all three entry points leaves state behind in the networks, so clearing the
        // wrong one changes the bytes.
        model->process (audio.data(), audio.data(), 50);
        model->processWithCondition (audio.data(), 0.4f, audio.data(), 50);
        model->processWithTwoConditions (audio.data(), 0.4f, 0.1f, audio.data(), 50);

        const auto before = bytesOf (*model);
        // The expected slot is built by hand from the same moment, so equality after reset proves
        // both that the right state went and that nothing else moved.
        auto expected = copyOf (*model);
        if (c.clearedNetwork == 1)
            clearState (expected->network1.lstm);
        else
            clearState (expected->network2.lstm);

        model->reset();
        EXPECT_TRUE (bytesOf (*model) == bytesOf (*expected)) << "input size " << c.inputSize;
        EXPECT_FALSE (before == bytesOf (*expected)) << "there was state to clear";
    }
}
