#include "ChainTestSupport.h"

namespace
{
using A = ProcessorTestAccess;

TEST (PrepareRelease, SecondPrepareKeepsOnePoleStatesAndClearsTheBands)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    chaintest::prepare (processor, 48000.0, 512);

    A::highPassFilter (processor).state = { 0.25f, -0.5f };
    A::lowPassFilter (processor).state = { 0.125f, 0.75f };
    A::lowMidBand (processor).ic1eq = { 0.3f, 0.4f };

    // The wrapper's preparation for a longer block, without a release first.
    chaintest::prepare (processor, 48000.0, 2048);

    EXPECT_EQ (A::highPassFilter (processor).state, (std::vector<float> { 0.25f, -0.5f }));
    EXPECT_EQ (A::lowPassFilter (processor).state, (std::vector<float> { 0.125f, 0.75f }));
    EXPECT_EQ (A::lowMidBand (processor).ic1eq, (std::vector<float> { 0.0f, 0.0f }));

    processor.releaseResources();
    EXPECT_EQ (A::highPassFilter (processor).state, (std::vector<float> { 0.0f, 0.0f }));
    EXPECT_EQ (A::lowPassFilter (processor).state, (std::vector<float> { 0.0f, 0.0f }));
}

TEST (PrepareRelease, SmoothersSnapOnPrepareAndGlideFromUnityAfterRelease)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 1024;
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    chaintest::prepare (processor, rate, blockSize);
    chaintest::setParameter (processor, "LMKnob", 6.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 30; ++block)
    {
        chaintest::fillSignal (buffer, rate, block * blockSize);
        processor.processBlock (buffer, midi);
    }

    auto& smoothers = A::smoothers (processor);
    std::array<float, 12> targets {};

    for (size_t i = 0; i < smoothers.size(); ++i)
    {
        targets[i] = smoothers[i].getTargetValue();
        EXPECT_FALSE (smoothers[i].isSmoothing()) << "smoother " << i;
    }

    // Without a release the smoothers stay where they are.
    chaintest::prepare (processor, rate, blockSize);
    for (size_t i = 0; i < smoothers.size(); ++i)
        EXPECT_EQ (smoothers[i].getCurrentValue(), targets[i]) << "smoother " << i;

    processor.releaseResources();
    chaintest::prepare (processor, rate, blockSize);

    for (size_t i = 0; i < smoothers.size(); ++i)
        EXPECT_EQ (smoothers[i].getCurrentValue(), 1.0f) << "smoother " << i;

    chaintest::fillSignal (buffer, rate, 0);
    processor.processBlock (buffer, midi);

    // One block into a linear glide of floor(0.5 s × rate) samples.
    const auto fraction = (float) blockSize / std::floor (0.5f * (float) rate);

    for (size_t i = 0; i < smoothers.size(); ++i)
    {
        const auto expected = 1.0f + (targets[i] - 1.0f) * fraction;
        EXPECT_NEAR (smoothers[i].getCurrentValue(), expected, 1e-4f * std::max (1.0f, std::abs (targets[i])))
            << "smoother " << i;
    }
}

TEST (PrepareRelease, ReleasedProcessorLeavesBlocksAlone)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    juce::AudioBuffer<float> buffer (2, 256), original (2, 256);
    juce::MidiBuffer midi;
    chaintest::fillSignal (original, 48000.0, 0);

    buffer.makeCopyOf (original);
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (testsupport::bitIdentical (buffer, original)) << "before the first prepare";

    chaintest::prepare (processor, 48000.0, 256);
    processor.releaseResources();
    buffer.makeCopyOf (original);
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (testsupport::bitIdentical (buffer, original)) << "after release";
}
} // namespace
