/*
 * Runs the complete processor in a test host and checks gain, mix, power-off, channel layouts and
 * empty blocks from the outside. The tests set parameters, feed generated blocks that are
 * processed in place, and compare samples or the published meters. The position returned by settle
 * carries on from block to block, so the signal stays continuous. Audio samples are compared for
 * exact equality, so a path that adds even one rounding step fails.
 */
#include "support/ChainTestSupport.h"

#include "plugin/DriveMakeup.h"

using namespace duna;

namespace
{
// One drive type at one drive setting with the make-up expected there, in decibels. Higher drive
// calls for less: type 0 falls from 4.5483 dB at 0.1 to -9.6795 dB at 1.0.
struct MakeupCase
{
    int driveType;
    float drive;
    float decibels;
};

TEST (Makeup, ValuesAtLowestAndFullDrive)
{
    const MakeupCase cases[] = {
        { 0, 0.1f, 4.5483f }, { 1, 0.1f, 7.89231f }, { 2, 0.1f, 7.84754f }, { 3, 0.1f, 0.15951f },
        { 0, 1.0f, -9.6795f }, { 3, 1.0f, -13.12659f },
    };

    for (const auto& c : cases)
    {
        const auto& calibration = duna::driveCalibration (c.driveType);
        // Checks the formula alone, without audio, so a failure here points to the calibration or
        // the arithmetic and not to the parameter path below.
        EXPECT_NEAR (duna::makeupDecibels (calibration.slope, calibration.offset, c.drive), c.decibels, 2e-5f)
            << "type " << c.driveType << " drive " << c.drive;
    }

    // The chain sets its make-up gain from the same values, also for the type
    // and drive of the block.
    for (const auto& c : cases)
    {
        // A new host for each case keeps the result independent of the previous type and drive.
        // Only one block runs, so the chain has to take up the gain in that same block.
        chaintest::Host host (48000.0, 2);
        host.setParameter ("driveTypeKnob", (float) c.driveType);
        host.setParameter ("driveKnob", c.drive);
        juce::AudioBuffer<float> buffer (2, 256);
        chaintest::fillSignal (buffer, 48000.0, 0);
        host.process (buffer);

        EXPECT_NEAR (juce::Decibels::gainToDecibels (chaintest::driveOf (chaintest::processorOf (host)).getMakeupGainLinear()),
                     c.decibels, 1e-4f)
            << "type " << c.driveType << " drive " << c.drive;
    }
}

TEST (Mix, DryMixZeroGivesTheInputThroughTheOutputTrim)
{
    constexpr double rate = 48000.0;
    constexpr int n = 1024;
    chaintest::Host host (rate, 2);
    host.setParameter ("outtrimKnob", -4.5f);
    host.setParameter ("drymixKnob", 0.0f);
    // Full drive and a high LMKnob make the processed share differ from the input, so a leak of it
    // would break the exact comparison below.
    host.setParameter ("driveKnob", 1.0f);
    host.setParameter ("LMKnob", 8.0f);
    auto start = chaintest::settle (host, n);

    const auto outputGain = juce::Decibels::decibelsToGain (-4.5f);
    juce::AudioBuffer<float> input (2, n), output (2, n);
    auto& processor = chaintest::processorOf (host);

    // Whatever the input trim and the fade do to the processed share.
    for (auto inputTrim : { 12.0f, -12.0f })
    {
        host.setParameter ("intrimKnob", inputTrim);
        processor.startTransition();

        // startTransition begins a countdown of 12 blocks, so 14 blocks cover the whole fade and
        // two blocks after it.
        for (int block = 0; block < 14; ++block, start += n)
        {
            chaintest::fillSignal (input, rate, start);
            output.makeCopyOf (input);
            host.process (output);

            // Equality needs a processed share of exactly zero and a dry sample multiplied once by
            // the same single-precision gain.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (output.getSample (channel, i), input.getSample (channel, i) * outputGain)
                        << "trim " << inputTrim << " block " << block << " sample " << i;
        }
    }
}

TEST (Power, OffPassesTheInputBitExactWithMetersAndFadeFrozen)
{
    constexpr double rate = 44100.0;
    constexpr int n = 512;

    for (auto ultraMode : { false, true })
    {
        chaintest::Host host (rate, 2);
        host.setParameter ("ultraButton", ultraMode ? 1.0f : 0.0f);
        auto start = chaintest::settle (host, n);
        auto& processor = chaintest::processorOf (host);

        // Power goes off in the middle of a fade.
        processor.startTransition();
        juce::AudioBuffer<float> running (2, n);

        // Stops seven blocks before the fade ends: with 12 transition blocks the loop runs five
        // times, and 12 - 5 leaves the 7 asserted below.
        for (int b = 0; b < DriveStage::transitionBlocks - 7; ++b, start += n)
        {
            chaintest::fillSignal (running, rate, start);
            host.process (running);
        }

        ASSERT_EQ (processor.getTransitionCountdown(), 7);
        host.setParameter ("powerButton", 0.0f);

        // Read after the parameter changed but before the next block, so these are the levels of
        // the last running block. They are checked to be above zero because meters stuck at zero
        // would also look frozen.
        const float meters[] = { processor.leftPeakLevel.load(), processor.leftRmsLevel.load(),
                                 processor.rightPeakLevel.load(), processor.rightRmsLevel.load() };
        EXPECT_GT (meters[0], 0.0f);
        EXPECT_GT (meters[3], 0.0f);

        // In Ultra Mode the pass-through keeps the reported latency.
        const auto latency = host.getLatencySamples();
        EXPECT_EQ (latency > 0, ultraMode);

        juce::AudioBuffer<float> input (2, 6 * n), output (2, 6 * n), block (2, n);
        chaintest::fillSignal (input, rate, start, 5);

        for (int b = 0; b < 6; ++b)
        {
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, input, channel, b * n, n);
            host.process (block);
            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, b * n, block, channel, 0, n);
        }

        // Output i is input i - latency. The first block with power off and one latency more are
        // left out, so the first pair compared always uses input sample 512, the start of the
        // second block, whatever the latency is.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = latency + n; i < 6 * n; ++i)
                ASSERT_EQ (output.getSample (channel, i), input.getSample (channel, i - latency))
                    << "Ultra " << ultraMode << " sample " << i;

        // A chain that is off must neither measure nor count: six blocks would otherwise have used
        // up six of the seven remaining steps and left 1.
        EXPECT_EQ (processor.leftPeakLevel.load(), meters[0]);
        EXPECT_EQ (processor.leftRmsLevel.load(), meters[1]);
        EXPECT_EQ (processor.rightPeakLevel.load(), meters[2]);
        EXPECT_EQ (processor.rightRmsLevel.load(), meters[3]);
        EXPECT_EQ (processor.getTransitionCountdown(), 7);
    }
}

// A mono instance, and a stereo instance handed a buffer with one channel only,
// both give what a stereo instance gives on its left channel.
TEST (Channels, MonoEqualsTheLeftChannelOfStereo)
{
    constexpr double rate = 48000.0;
    constexpr int n = 1024;

    for (auto ultraMode : { false, true })
    {
        chaintest::Host stereo (rate, 2), mono (rate, 1), stereoGivenMono (rate, 2);

        for (auto* host : { &stereo, &mono, &stereoGivenMono })
        {
            host->setParameter ("ultraButton", ultraMode ? 1.0f : 0.0f);
            host->setParameter ("driveKnob", 0.7f);
            host->setParameter ("LPHPButton", 1.0f);
            host->setParameter ("hpKnob", 80.0f);
            host->setParameter ("LFKnob", 5.0f);
            host->setParameter ("HFKnob", -6.0f);
            host->setParameter ("LMKnob", 3.0f);
            host->setParameter ("HMKnob", -2.0f);
            host->setParameter ("drymixKnob", 70.0f);
        }

        juce::AudioBuffer<float> both (2, n), left (1, n), alsoLeft (1, n);
        juce::MidiBuffer midi;

        // Nothing is settled first, so the start-up of the three instances is compared as well as
        // their steady state.
        for (int block = 0; block < 40; ++block)
        {
            chaintest::fillSignal (both, rate, block * n, 3);
            // Both mono copies are taken before any processing, since process works in place and
            // overwrites the stereo buffer.
            left.copyFrom (0, 0, both, 0, 0, n);
            alsoLeft.copyFrom (0, 0, both, 0, 0, n);

            stereo.process (both);
            mono.process (left);
            {
                // Below the host, which always hands over its layout's channels.
                auto& processor = chaintest::processorOf (stereoGivenMono);
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (alsoLeft, midi);
            }

            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (left.getSample (0, i), both.getSample (0, i)) << "Ultra " << ultraMode << " block " << block << " sample " << i;
                ASSERT_EQ (alsoLeft.getSample (0, i), both.getSample (0, i)) << "Ultra " << ultraMode << " block " << block << " sample " << i;
            }
        }

        // Both meters of the mono instance follow its one channel.
        auto& monoProcessor = chaintest::processorOf (mono);
        EXPECT_EQ (monoProcessor.leftPeakLevel.load(), monoProcessor.rightPeakLevel.load());
        EXPECT_EQ (monoProcessor.leftRmsLevel.load(), chaintest::processorOf (stereo).leftRmsLevel.load());
    }
}

TEST (Blocks, ZeroSamplesCountsDownAndFeedsSilenceToTheRmsMeters)
{
    chaintest::Host host (48000.0, 2);
    auto& processor = chaintest::processorOf (host);
    const auto start = chaintest::settle (host, 4096);
    juce::AudioBuffer<float> buffer (2, 4096);
    chaintest::fillSignal (buffer, 48000.0, start);
    host.process (buffer);

    const auto peak = processor.leftPeakLevel.load();
    const auto rms = processor.leftRmsLevel.load();
    processor.startTransition();

    // A block of zero samples still counts as a block: the countdown goes from 12 to 11. The peak
    // keeps its value, while the RMS meter takes in silence and falls only part of the way, which
    // requires it to smooth over blocks.
    juce::AudioBuffer<float> empty (2, 0);
    host.process (empty);

    EXPECT_EQ (processor.getTransitionCountdown(), 11);
    EXPECT_EQ (processor.leftPeakLevel.load(), peak);
    EXPECT_LT (processor.leftRmsLevel.load(), rms);
    EXPECT_GT (processor.leftRmsLevel.load(), 0.0f);
}
} // namespace
