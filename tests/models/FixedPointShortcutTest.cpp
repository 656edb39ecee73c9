// A slot at a fixed point repeats its output instead of computing it. It must
// give exactly what computing every step gives, on every vector width, whatever
// the network does under silence: settle, or settle into a cycle.

#include <gtest/gtest.h>

#include "support/ModelFileFixtures.h"
#include "support/ScopedShortcut.h"
#include "support/SimdPathSupport.h"
#include "models/FixedPointShortcut.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <memory>
#include <random>

using namespace duna;

using namespace model_fixtures;

namespace
{
    // File gate blocks: input 0..39, forget 40..79, cell 80..119, output 120..159.
    constexpr size_t inputBlock = 0, forgetBlock = 40, cellBlock = 80, outputBlock = 120;

    // No recurrent weights: under a constant input every gate is constant and
    // each unit's c follows c -> i g + f c with 0 < f < 1, a non-decreasing map
    // on the finite set of floats, so c (and h with it) must come to rest. Half
    // the units keep their forget gate nearly open: their c creeps on for
    // thousands of steps after tanh (c) has stopped moving h.
    Tensors settlingNetwork()
    {
        auto t = randomTensors (1, 41);
        for (auto& row : t.weightHh)
            std::fill (row.begin(), row.end(), 0.0f);
        for (size_t u = 0; u < 20; ++u)
        {
            t.biasIh[inputBlock + u] = 5.0f;
            t.biasIh[forgetBlock + u] = 5.0f;
            t.biasIh[cellBlock + u] = 3.0f;
            t.biasHh[inputBlock + u] = t.biasHh[forgetBlock + u] = t.biasHh[cellBlock + u] = 0.0f;
        }
        return t;
    }

    // Each unit's cell candidate is driven hard against the unit's own h, with
    // the forget gate nearly shut and the other two open: from silence h flips
    // sign every step, a cycle of period 2 that never comes to rest.
    Tensors flippingNetwork()
    {
        auto t = randomTensors (1, 42, 0.05f);
        for (size_t u = 0; u < 40; ++u)
        {
            std::fill (t.weightHh[cellBlock + u].begin(), t.weightHh[cellBlock + u].end(), 0.0f);
            t.weightHh[cellBlock + u][u] = -10.0f;
            t.biasIh[inputBlock + u] = 8.0f;
            t.biasIh[forgetBlock + u] = -8.0f;
            t.biasIh[cellBlock + u] = 0.1f;
            t.biasIh[outputBlock + u] = 8.0f;
            t.biasHh[inputBlock + u] = t.biasHh[forgetBlock + u] = t.biasHh[cellBlock + u] = t.biasHh[outputBlock + u] = 0.0f;
        }
        return t;
    }

    // Music with gaps of silence of both signs and of mixed signs, long and
    // short, and a single zero sample between two others.
    std::vector<float> materialWithGaps()
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
        std::vector<float> x;
        const auto music = [&] (int n)
        {
            for (int i = 0; i < n; ++i)
                x.push_back (0.5f * std::sin (0.031f * (float) x.size()) + noise (rng));
        };
        const auto silence = [&] (int n, float zero) { x.insert (x.end(), (size_t) n, zero); };

        music (300);  silence (6000, 0.0f);
        music (1);    silence (1, 0.0f);  music (2);  silence (2, -0.0f);
        music (250);  silence (4000, -0.0f);
        for (int i = 0; i < 300; ++i)
            x.push_back (i % 2 == 0 ? 0.0f : -0.0f);
        music (100);  silence (3000, 0.0f);
        music (50);
        return x;
    }
}

TEST (FixedPointShortcut, RepeatingGivesWhatComputingGivesOnEveryPath)
{
    struct Case
    {
        const char* name;
        Tensors tensors;
        bool comesToRest;
    };

    const Case cases[] = {
        { "settling", settlingNetwork(), true },
        { "flipping", flippingNetwork(), false },
    };

    const auto input = materialWithGaps();
    juce::ScopedNoDenormals noDenormals;

    for (const auto& c : cases)
    {
        for (auto path : supportedPaths())
        {
            ScopedSimdPath scopedPath (path);
            const auto file = toBlock (toJson (c.tensors));
            auto reference = std::make_unique<DriveModel>();
            auto model = std::make_unique<DriveModel>();
            reference->loadFromJson (file);
            model->loadFromJson (file);

            std::mt19937 rng (3);
            bool everAtRest = false;

            for (size_t start = 0, b = 0; start < input.size(); ++b)
            {
                const auto size = std::min<size_t> (b % 9 == 4 ? 0 : 1 + rng() % 700, input.size() - start);
                const std::vector<float> in (input.begin() + (long) start, input.begin() + (long) (start + size));
                auto expected = in, actual = in;

                {
                    testsupport::ScopedShortcut off (false);
                    reference->process (in.data(), expected.data(), (int) size);
                }

                // In place every other block.
                if (b % 2 == 0)
                    model->process (actual.data(), actual.data(), (int) size);
                else
                    model->process (in.data(), actual.data(), (int) size);

                ASSERT_TRUE (sameBits (expected, actual)) << c.name << ", " << getSimdPathName (path) << ", block " << b;
                ASSERT_EQ (std::memcmp (&reference->network1, &model->network1, sizeof (LstmNetwork<1>)), 0)
                    << c.name << ", " << getSimdPathName (path) << ", block " << b;

                everAtRest = everAtRest || model->fixedPoint.reached;
                start += size;
            }

            EXPECT_EQ (everAtRest, c.comesToRest) << c.name << ", " << getSimdPathName (path);
        }
    }
}

// Once at rest the slot does not compute: weights changed behind its back do
// not reach the output until a sample of other bits arrives.
TEST (FixedPointShortcut, ASlotAtRestRepeatsWithoutComputing)
{
    juce::ScopedNoDenormals noDenormals;
    auto model = std::make_unique<DriveModel>();
    model->loadFromJson (toBlock (toJson (settlingNetwork())));

    std::vector<float> silence (2000, 0.0f);
    model->process (silence.data(), silence.data(), (int) silence.size());
    ASSERT_TRUE (model->fixedPoint.reached);
    const float atRest = silence.back();

    model->network1.dense.bias[0] += 1.0f;
    std::vector<float> more (500, 0.0f);
    model->process (more.data(), more.data(), (int) more.size());
    for (float y : more)
        ASSERT_EQ (y, atRest);

    // A sample of the other sign is computed, from the unchanged state.
    float negativeZero = -0.0f;
    model->process (&negativeZero, &negativeZero, 1);
    EXPECT_NE (negativeZero, atRest);

}
