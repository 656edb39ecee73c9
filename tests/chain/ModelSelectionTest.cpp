/*
 * Checks how a drive model is chosen and when it takes effect. Parameterised tables first test
 * chooseModel on its own, then the state of a fresh processor right after prepare, where the
 * chosen slot and the oversampling are in force at once. The last tests run blocks through a host,
 * where a new choice stays pending while the fade runs down, and where a rate with no model leaves
 * the drive stage empty.
 */
#include "support/ChainTestSupport.h"

#include "plugin/ModelSelection.h"

using namespace duna;

namespace
{
struct SelectionCase
{
    double rate;
    int driveType;
    bool ultraMode;
    // The rows fit groups of four slots that start at 0, 4, 8 and 12 for 44.1, 48, 88.2 and 96
    // kHz, so type 3 at 48 kHz gives 4 + 3 = 7. The two highest rates and Ultra Mode share the
    // group from 16, so type 1 in Ultra Mode gives 17.
    int slot;   // -1: no slot
    // An exponent of two: factor 2 means fourfold oversampling, 1 twofold and 0 none.
    int factor; // -1: factor unchanged
};

// GoogleTest prints a failing parameter with this operator, which has to be in the namespace of
// the type to be found.
std::ostream& operator<< (std::ostream& os, const SelectionCase& c)
{
    return os << c.rate << " Hz, type " << c.driveType << (c.ultraMode ? ", Ultra" : "");
}

class SelectionRule : public ::testing::TestWithParam<SelectionCase> {};

TEST_P (SelectionRule, GivesSlotAndFactor)
{
    const auto& c = GetParam();
    const auto choice = duna::chooseModel (c.driveType, c.rate, c.ultraMode);

    EXPECT_EQ (choice.slot.value_or (-1), c.slot);
    EXPECT_EQ (choice.oversamplingFactor.value_or (-1), c.factor);
}

INSTANTIATE_TEST_SUITE_P (Table, SelectionRule, ::testing::Values (
    SelectionCase { 44100.0, 2, false, 2, 2 },
    SelectionCase { 48000.0, 3, false, 7, 2 },
    SelectionCase { 88200.0, 0, false, 8, 1 },
    SelectionCase { 96000.0, 1, false, 13, 1 },
    SelectionCase { 176400.0, 2, false, 18, 0 },
    SelectionCase { 192000.0, 2, false, 18, 0 },
    SelectionCase { 44100.0, 1, true, 17, 2 },
    SelectionCase { 96000.0, 0, true, 16, 1 },
    SelectionCase { 32000.0, 1, false, -1, -1 },
    SelectionCase { 32000.0, 3, true, 19, -1 },
    SelectionCase { 44100.5, 0, false, -1, -1 },
    // A type outside the bank never reaches the unloaded slots 20 and 21.
    SelectionCase { 192000.0, 4, true, -1, 0 }));

struct PrepareCase
{
    double rate;
    int driveType;
    bool ultraMode;
    int slot;
    size_t ratio;
};

std::ostream& operator<< (std::ostream& os, const PrepareCase& c)
{
    return os << c.rate << " Hz, type " << c.driveType << (c.ultraMode ? ", Ultra" : "");
}

class StateAfterPrepare : public ::testing::TestWithParam<PrepareCase> {};

TEST_P (StateAfterPrepare, ChoosesSlotAndOversamplersAtOnce)
{
    const auto& c = GetParam();

    auto processor = std::make_unique<GuipluginAudioProcessor>();
    // Parameters are set before prepare, which has to read them itself: no block has run that
    // could have picked the slot.
    chaintest::setParameter (*processor, "driveTypeKnob", (float) c.driveType);
    chaintest::setParameter (*processor, "ultraButton", c.ultraMode ? 1.0f : 0.0f);
    chaintest::prepare (*processor, c.rate, 1024);

    const auto& drive = chaintest::driveOf (*processor);
    EXPECT_EQ (drive.currentSlot (0), c.slot);
    EXPECT_EQ (drive.currentSlot (1), c.slot);
    EXPECT_EQ (drive.pendingSlot (0), c.slot);
    EXPECT_EQ (drive.pendingSlot (1), c.slot);
    EXPECT_EQ (drive.isModelSelected(), c.slot >= 0);
    EXPECT_FALSE (drive.isModelConditioned());
    EXPECT_EQ (drive.getOversamplingRatio(), c.ratio);
    EXPECT_EQ (drive.getDryOversamplingRatio(), c.ratio);
    EXPECT_EQ (processor->getTransitionCountdown(), 3);

    // Latency only while Ultra Mode is on, and none without resampling.
    if (c.ultraMode && c.ratio > 1)
        EXPECT_GT (processor->getLatencySamples(), 0);
    else
        EXPECT_EQ (processor->getLatencySamples(), 0);
}

INSTANTIATE_TEST_SUITE_P (Cases, StateAfterPrepare, ::testing::Values (
    PrepareCase { 48000.0, 1, false, 5, 4 },
    PrepareCase { 48000.0, 1, true, 17, 4 },
    PrepareCase { 192000.0, 2, false, 18, 1 },
    PrepareCase { 192000.0, 2, true, 18, 1 },
    PrepareCase { 64000.0, 3, false, -1, 2 },
    PrepareCase { 64000.0, 3, true, 19, 2 }));

TEST (ModelChange, DriveTypeChangeIsPendingUntilTheSilentSwap)
{
    chaintest::Host host (44100.0, 2);
    auto& processor = chaintest::processorOf (host);
    juce::AudioBuffer<float> buffer (2, 512);

    // The first block after construction always seeks a slot and restarts the fade.
    chaintest::fillSignal (buffer, 44100.0, 0);
    host.process (buffer);
    EXPECT_EQ (processor.getTransitionCountdown(), 11);

    host.setParameter ("driveTypeKnob", 3.0f);
    host.process (buffer);
    EXPECT_EQ (chaintest::driveOf (processor).pendingSlot (0), 3);
    EXPECT_EQ (chaintest::driveOf (processor).pendingSlot (1), 3);
    EXPECT_EQ (chaintest::driveOf (processor).currentSlot (0), 0);
    // The change restarts the fade; without that the countdown would have gone from 11 to 10.
    EXPECT_EQ (processor.getTransitionCountdown(), 11);

    // Three more blocks bring the countdown to 8 with the old slot still in use. The swap comes in
    // the next block, the fifth since the change.
    for (int block = 2; block <= 4; ++block)
    {
        host.process (buffer);
        EXPECT_EQ (chaintest::driveOf (processor).currentSlot (0), 0) << "block " << block;
    }

    host.process (buffer);
    EXPECT_EQ (chaintest::driveOf (processor).currentSlot (0), 3);
    EXPECT_EQ (chaintest::driveOf (processor).currentSlot (1), 3);
}

TEST (ModelChange, UnknownRateWithoutUltraModeKeepsTheDriveStageEmpty)
{
    chaintest::Host host (64000.0, 2);
    auto& processor = chaintest::processorOf (host);
    juce::AudioBuffer<float> buffer (2, 1024);

    for (int block = 0; block < 20; ++block)
    {
        chaintest::fillSignal (buffer, 64000.0, block * 1024);
        host.process (buffer);
        ASSERT_TRUE (chaintest::allFinite (buffer));
    }

    EXPECT_FALSE (chaintest::driveOf (processor).isModelSelected());
    EXPECT_EQ (chaintest::driveOf (processor).currentSlot (0), -1);
    // Reaching 0 shows that a missing slot does not restart the fade in each block, which would
    // hold the countdown at 11.
    EXPECT_EQ (processor.getTransitionCountdown(), 0);
}
} // namespace
