/*
 * Pins down which filter and smoother state survives a second prepare, what releaseResources
 * resets, and what happens to blocks outside the prepared state. The tests drive the processor
 * directly, without a host, and read the live state of its equaliser through references. The order
 * of calls matters: prepare alone keeps the smoothers and the one-pole filters, while release
 * followed by prepare starts both afresh.
 */
#include "support/ChainTestSupport.h"

using namespace duna;

namespace
{
TEST (PrepareRelease, SecondPrepareKeepsOnePoleStatesAndClearsTheBands)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    chaintest::prepare (processor, 48000.0, 512);
    chaintest::setParameter (processor, "LPHPButton", 1.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        chaintest::fillSignal (buffer, 48000.0, block * 512);
        processor.processBlock (buffer, midi);
    }

    const auto& equaliser = processor.getEqualiser();
    // These are copies with one value per channel, while equaliser is a reference, so the checks
    // after the second prepare compare old values with live ones.
    const auto highPassState = equaliser.highPassFilter().state;
    const auto lowPassState = equaliser.lowPassFilter().state;
    ASSERT_EQ (highPassState.size(), 2u);
    // Kept and cleared look alike when a state is zero, so the signal must first have left
    // something in the filters.
    ASSERT_NE (highPassState[0], 0.0f);
    ASSERT_NE (lowPassState[1], 0.0f);
    ASSERT_NE (equaliser.band (duna::lowMidBand).ic1eq[0], 0.0f);

    // The wrapper's preparation for a longer block, without a release first.
    chaintest::prepare (processor, 48000.0, 2048);

    EXPECT_EQ (equaliser.highPassFilter().state, highPassState);
    EXPECT_EQ (equaliser.lowPassFilter().state, lowPassState);
    for (const auto band : { duna::lowShelfBand, duna::lowMidBand, duna::highMidBand, duna::highBand })
    {
        // Unlike the one-pole filters, the bands lose both of their state vectors on prepare, even
        // without a release.
        EXPECT_EQ (equaliser.band (band).ic1eq, (std::vector<float> { 0.0f, 0.0f })) << "band " << band;
        EXPECT_EQ (equaliser.band (band).ic2eq, (std::vector<float> { 0.0f, 0.0f })) << "band " << band;
    }

    processor.releaseResources();
    EXPECT_EQ (equaliser.highPassFilter().state, (std::vector<float> { 0.0f, 0.0f }));
    EXPECT_EQ (equaliser.lowPassFilter().state, (std::vector<float> { 0.0f, 0.0f }));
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

    // 30 blocks are 30720 samples, more than the 24000 of a half-second glide at 48 kHz, so the
    // smoothers have arrived at their targets.
    for (int block = 0; block < 30; ++block)
    {
        chaintest::fillSignal (buffer, rate, block * blockSize);
        processor.processBlock (buffer, midi);
    }

    // Every band's gain, frequency and Q glide.
    const auto& equaliser = processor.getEqualiser();
    // The pointers are used across prepare and release, so the equaliser must reset its smoothers
    // in place and not recreate them elsewhere.
    std::vector<const EqSmoother*> smoothers;
    for (const auto band : { duna::lowShelfBand, duna::lowMidBand, duna::highMidBand, duna::highBand })
        for (const auto glide : { EqualiserStage::Glide::gain, EqualiserStage::Glide::frequency, EqualiserStage::Glide::q })
            smoothers.push_back (&equaliser.smoother (band, glide));

    std::vector<float> targets (smoothers.size());

    for (size_t i = 0; i < smoothers.size(); ++i)
    {
        targets[i] = smoothers[i]->getTargetValue();
        EXPECT_FALSE (smoothers[i]->isSmoothing()) << "smoother " << i;
    }

    // Without a release the smoothers stay where they are.
    chaintest::prepare (processor, rate, blockSize);
    for (size_t i = 0; i < smoothers.size(); ++i)
        EXPECT_EQ (smoothers[i]->getCurrentValue(), targets[i]) << "smoother " << i;

    processor.releaseResources();
    chaintest::prepare (processor, rate, blockSize);

    for (size_t i = 0; i < smoothers.size(); ++i)
        EXPECT_EQ (smoothers[i]->getCurrentValue(), 1.0f) << "smoother " << i;

    chaintest::fillSignal (buffer, rate, 0);
    processor.processBlock (buffer, midi);

    // One block into a linear glide of floor(0.5 s × rate) samples.
    const auto fraction = (float) blockSize / std::floor (0.5f * (float) rate);

    for (size_t i = 0; i < smoothers.size(); ++i)
    {
        const auto expected = 1.0f + (targets[i] - 1.0f) * fraction;
        // The tolerance grows with the target, to 0.1 for a target of 1000, because float rounding
        // errors scale with the value.
        EXPECT_NEAR (smoothers[i]->getCurrentValue(), expected, 1e-4f * std::max (1.0f, std::abs (targets[i])))
            << "smoother " << i;
    }
}

// A processor that was never prepared and one that was released must behave alike: the block
// passes through with not one bit changed.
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
