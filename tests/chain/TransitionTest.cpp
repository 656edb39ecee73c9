#include "support/ChainTestSupport.h"

#include "plugin/TransitionCountdown.h"

using namespace duna;

namespace
{
// The gain that the fade applies to sample i of a block of n samples, built
// the way a gain ramp is: the increment once, then added sample by sample.
std::vector<float> rampGains (float start, float end, int n)
{
    std::vector<float> gains ((size_t) n);
    const auto increment = (end - start) / (float) n;
    auto gain = start;

    for (auto& g : gains)
    {
        g = gain;
        gain += increment;
    }

    return gains;
}

TEST (Transition, ProcessedShareFollowsTheEnvelopeBlockByBlock)
{
    constexpr double rate = 48000.0;
    constexpr int n = 1024;

    // Two identical instances; only one of them changes its drive type. With
    // the drive stage off the make-up is not applied, so the only difference
    // between their outputs is the fade.
    chaintest::Host reference (rate, 2), changed (rate, 2);

    for (auto* host : { &reference, &changed })
    {
        host->setParameter ("DriveButton", 0.0f);
        host->setParameter ("intrimKnob", 3.0f);
        host->setParameter ("outtrimKnob", -2.0f);
        chaintest::settle (*host);
    }

    changed.setParameter ("driveTypeKnob", 2.0f);

    const std::pair<float, float> ramps[] = { { 1.0f, 0.75f }, { 0.75f, 0.5f }, { 0.5f, 0.25f }, { 0.25f, 0.0f } };
    juce::AudioBuffer<float> a (2, n), b (2, n);

    for (int block = 1; block <= 12; ++block)
    {
        chaintest::fillSignal (a, rate, 1000000 + block * n);
        b.makeCopyOf (a);
        reference.process (a);
        changed.process (b);

        for (int channel = 0; channel < 2; ++channel)
        {
            if (block <= 4)
            {
                const auto gains = rampGains (ramps[block - 1].first, ramps[block - 1].second, n);

                for (int i = 0; i < n; ++i)
                {
                    const auto x = a.getSample (channel, i);
                    const auto y = b.getSample (channel, i);
                    if (std::abs (x) > 1e-3f)
                    {
                        ASSERT_NEAR (y / x, gains[(size_t) i], 1e-5f) << "block " << block << " sample " << i;
                    }
                }
            }
            else if (block <= 8)
            {
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (b.getSample (channel, i), 0.0f) << "block " << block << " sample " << i;
            }
            else
            {
                // Fading in again; only the new slot's state differs.
                EXPECT_GT (chaintest::rms (b, channel), 0.0) << "block " << block;
            }
        }
    }

    EXPECT_EQ (chaintest::processorOf (changed).getTransitionCountdown(), 0);
}

TEST (Transition, StoredTwelveSurvivesTheDecrement)
{
    std::atomic<int> countdown { 5 };
    int actedOn = 0;

    // Another thread (the editor) stores 12 while the block acts on 5.
    duna::stepTransitionCountdown (countdown, [&] (int value) { actedOn = value; countdown.store (12); });
    EXPECT_EQ (actedOn, 5);
    EXPECT_EQ (countdown.load(), 12);

    duna::stepTransitionCountdown (countdown, [&] (int value) { actedOn = value; });
    EXPECT_EQ (actedOn, 12);
    EXPECT_EQ (countdown.load(), 11);

    countdown.store (0);
    actedOn = -1;
    duna::stepTransitionCountdown (countdown, [&] (int value) { actedOn = value; });
    EXPECT_EQ (actedOn, -1);
    EXPECT_EQ (countdown.load(), 0);
}

} // namespace
