// A slot whose state falls into a cycle under +0 samples replays the cycle's
// outputs instead of computing them. Whatever it replays, the output and the
// network (h, c, gate values, inputs) must be what computing every step gives,
// on every vector width, at the end of every block.
//
// The networks here are rings of units passing a token (ringNetwork in
// ModelFileFixtures.h), whose cycles have the lengths a test asks for.

#include <gtest/gtest.h>

#include "support/ModelFileFixtures.h"
#include "support/ScopedShortcut.h"
#include "support/SimdPathSupport.h"
#include "models/FixedPointShortcut.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

using namespace duna;

using namespace model_fixtures;

namespace
{
// Music, a kick into silence long enough for any cycle to be found and
// replayed, music again ending on a kick, silence that ends mid-block, and so
// on: the runs of silence end at every kind of place.
std::vector<float> kicksAndSilences()
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    std::vector<float> x;
    const auto music = [&] (int n)
    {
        for (int i = 0; i < n; ++i)
            x.push_back (0.3f * std::sin (0.05f * (float) x.size()) + noise (rng));
    };
    const auto silence = [&] (int n) { x.insert (x.end(), (size_t) n, 0.0f); };
    const auto kick = [&] { silence (20); x.push_back (1.0f); };

    music (200);  kick();  silence (9000);
    music (150);  kick();  silence (5000);
    kick();       silence (700);
    music (3);    kick();  silence (12000);
    return x;
}

struct RunResult
{
    bool identical = true;
    std::string where;
    int longestPeriod = 0;
    bool everTooLong = false;
};

// Runs the input through a slot computing every step and through one with the
// shortcuts, in blocks of random length (some empty), in place every other
// block; compares outputs and networks after every block.
RunResult runBoth (const Tensors& tensors, const std::vector<float>& input, unsigned seed,
                   const std::function<void (DriveModel&, size_t block)>& beforeBlock = {})
{
    const auto file = toBlock (toJson (tensors));
    auto reference = std::make_unique<DriveModel>();
    auto model = std::make_unique<DriveModel>();
    reference->loadFromJson (file);
    model->loadFromJson (file);

    std::mt19937 rng (seed);
    RunResult result;

    for (size_t start = 0, b = 0; start < input.size(); ++b)
    {
        const auto size = std::min<size_t> (b % 11 == 5 ? 0 : 1 + rng() % 900, input.size() - start);
        const std::vector<float> in (input.begin() + (long) start, input.begin() + (long) (start + size));
        auto expected = in, actual = in;

        if (beforeBlock)
            beforeBlock (*model, b);

        {
            testsupport::ScopedShortcut off (false);
            reference->process (in.data(), expected.data(), (int) size);
        }

        if (b % 2 == 0)
            model->process (actual.data(), actual.data(), (int) size);
        else
            model->process (in.data(), actual.data(), (int) size);

        if (! sameBits (expected, actual) || std::memcmp (&reference->network1, &model->network1, sizeof (LstmNetwork<1>)) != 0)
        {
            result.identical = false;
            result.where = "block " + std::to_string (b) + " at sample " + std::to_string (start);
            return result;
        }

        result.longestPeriod = std::max (result.longestPeriod, model->cycle.getPeriod());
        result.everTooLong = result.everTooLong || model->cycle.getStage() == CycleReplay::Stage::tooLong;
        start += size;
    }

    return result;
}
} // namespace

TEST (CycleReplay, ReplayingGivesWhatComputingGivesOnEveryPath)
{
    // Cycles of 2 to 63 steps, dividing the search's stride or not; one whose
    // output repeats after 2 steps while the state takes 14 (the replay must go
    // by the state); one of 65 steps, longer than are kept; and one of 96 that
    // comes back to the same place among the search's stretches after three of
    // them, which must be recorded in vain and not replayed.
    struct Case
    {
        Rings rings;
        int period;       // 0: never replayed
        bool falseLead;
    };

    const Case cases[] = {
        { { { 2 } }, 2, false },          { { { 3 } }, 3, false },      { { { 7 } }, 7, false },
        { { { 16 } }, 16, false },        { { { 5, 8 } }, 40, false },  { { { 9, 7 } }, 63, false },
        { { { 2, 7 }, true }, 14, false }, { { { 13, 5 } }, 0, false }, { { { 32, 3 } }, 0, true },
    };

    const auto input = kicksAndSilences();
    juce::ScopedNoDenormals noDenormals;

    for (const auto& c : cases)
    {
        const auto tensors = ringNetwork (c.rings);

        for (auto path : supportedPaths())
        {
            ScopedSimdPath scopedPath (path);
            SCOPED_TRACE ("cycle of " + std::to_string (cycleLength (c.rings)) + ", " + getSimdPathName (path));

            const auto result = runBoth (tensors, input, 3);
            ASSERT_TRUE (result.identical) << result.where;
            EXPECT_EQ (result.longestPeriod, c.period);
            EXPECT_EQ (result.everTooLong, c.falseLead);
        }
    }
}

// Samples that end a replay in the middle of a block: -0, which a network
// takes much as +0 but which is not silence here, a NaN, and a quiet sample
// of music. Each lands in a block while the slot replays; the slot must
// compute from it on, exactly, and find the cycle again in the silence after.
TEST (CycleReplay, ASampleOtherThanPlusZeroEndsTheReplayMidBlock)
{
    const auto tensors = ringNetwork ({ { 7 } });
    const auto file = toBlock (toJson (tensors));
    juce::ScopedNoDenormals noDenormals;

    for (const float planted : { -0.0f, std::numeric_limits<float>::quiet_NaN(), 0.004f, 0.6f })
    {
        SCOPED_TRACE (planted);
        auto reference = std::make_unique<DriveModel>();
        auto model = std::make_unique<DriveModel>();
        reference->loadFromJson (file);
        model->loadFromJson (file);

        const auto run = [&] (std::vector<float> block)
        {
            auto expected = block;
            {
                testsupport::ScopedShortcut off (false);
                reference->process (block.data(), expected.data(), (int) block.size());
            }
            model->process (block.data(), block.data(), (int) block.size());
            return sameBits (expected, block)
                && std::memcmp (&reference->network1, &model->network1, sizeof (LstmNetwork<1>)) == 0;
        };

        std::vector<float> kick (32, 0.0f);
        kick[10] = 1.0f;
        ASSERT_TRUE (run (kick));
        ASSERT_TRUE (run (std::vector<float> (3000, 0.0f)));
        ASSERT_EQ (model->cycle.getPeriod(), 7);

        std::vector<float> withPlanted (512, 0.0f);
        withPlanted[200] = planted;
        ASSERT_TRUE (run (withPlanted));
        EXPECT_EQ (model->cycle.getPeriod(), 0);

        ASSERT_TRUE (run (std::vector<float> (3000, 0.0f)));
        // After a NaN the state is NaN for good: a fixed point, not a cycle.
        if (! std::isnan (planted))
        {
            EXPECT_GT (model->cycle.getPeriod(), 0);
        }
    }
}

// A slot in a cycle does not compute: weights changed behind its back do not
// reach the replayed samples. The last sample of each run of silence is
// computed, so that the network ends the block exactly where computing would
// leave it; there the change shows, and the cycle is dropped.
TEST (CycleReplay, ASlotInACycleReplaysWithoutComputing)
{
    juce::ScopedNoDenormals noDenormals;
    auto model = std::make_unique<DriveModel>();
    model->loadFromJson (toBlock (toJson (ringNetwork ({ { 3 } }))));

    std::vector<float> start (4000, 0.0f);
    start[10] = 1.0f;
    model->process (start.data(), start.data(), (int) start.size());
    ASSERT_EQ (model->cycle.getPeriod(), 3);
    const std::vector<float> lastCycle (start.end() - 3, start.end());

    model->network1.dense.bias[0] += 1.0f;
    std::vector<float> more (601, 0.0f);
    model->process (more.data(), more.data(), (int) more.size());

    for (size_t i = 0; i + 1 < more.size(); ++i)
        ASSERT_EQ (more[i], lastCycle[i % 3]) << i;

    EXPECT_NE (more.back(), lastCycle[600 % 3]);
    EXPECT_EQ (model->cycle.getPeriod(), 0);
}
