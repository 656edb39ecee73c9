// The stand-in host: preparation, callback lock, bypass and state chunks, as the
// production wrapper drives the processor.

#include "host/StandInHost.h"
#include "plugin/PluginProcessor.h"

#include "support/AudioCompare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace duna;

using duna::host::StandInHost;

namespace
{
// The same seed gives the same samples, so a failing case can be repeated. nextFloat() lies in [0,
// 1), which puts each sample in [-0.5, 0.5). One generator runs through the channels in turn, so
// left and right carry different signals.
juce::AudioBuffer<float> noise (int channels, int samples, juce::int64 seed)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    return buffer;
}

// Finds the parameter by ID and converts its normalised 0 to 1 value back to the units of its own
// range. An unknown ID records a failure and still returns 0, so a caller expecting 0 cannot pass
// by accident.
float plainValue (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == id)
                return ranged->convertFrom0to1 (ranged->getValue());

    ADD_FAILURE() << "no parameter " << id;
    return 0.0f;
}
} // namespace

TEST (StandInHost, DescriptionMatchesWhatTheProcessorReports)
{
    const auto description = duna::host::describePlugin();
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    const auto& parameters = processor.getParameters();

    EXPECT_EQ (description.name, "DUNA");
    EXPECT_EQ (description.supportedLayouts, juce::StringArray ({ "mono -> mono", "stereo -> stereo" }));
    EXPECT_FALSE (description.acceptsMidi);
    EXPECT_FALSE (description.producesMidi);
    // This has to stop the test on a mismatch, because the loop below indexes the description by
    // the processor's parameter count.
    ASSERT_EQ ((int) description.parameters.size(), parameters.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& info = description.parameters[(size_t) i];
        // The reference cast throws for a parameter without a range, so such a parameter fails the
        // test here, whereas plainValue() skips it.
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameters[i]);
        SCOPED_TRACE (ranged.getParameterID());

        EXPECT_EQ (info.id, ranged.getParameterID());
        EXPECT_EQ (info.name, ranged.getName (1024));
        EXPECT_EQ (info.label, ranged.getLabel());
        EXPECT_EQ (info.start, ranged.getNormalisableRange().start);
        EXPECT_EQ (info.end, ranged.getNormalisableRange().end);
        EXPECT_EQ (info.step, ranged.getNormalisableRange().interval);
        // The processor holds its default normalised while the description gives it in plain
        // units, hence the conversion and the float tolerance.
        EXPECT_FLOAT_EQ (info.defaultValue, ranged.convertFrom0to1 (ranged.getDefaultValue()));
        EXPECT_EQ (info.isBoolean, ranged.isBoolean());
    }
}

TEST (StandInHost, PreparesForTheLongestBlockSeenAndAnnouncesEveryLength)
{
    StandInHost host (44100.0, 2);
    auto& processor = host.getProcessor();

    // The 1024 is in place before any block has been processed.
    EXPECT_EQ (host.getPreparedBlockSize(), 1024);
    EXPECT_EQ (processor.getBlockSize(), 1024);
    EXPECT_EQ (processor.getSampleRate(), 44100.0);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    struct Step
    {
        int blockLength;
        int expectedPrepared;
    };

    // Shorter blocks change the announced length only; a longer one prepares
    // again, and later preparations never go below it.
    const Step steps[] = { { 256, 1024 }, { 1024, 1024 }, { 4096, 4096 }, { 1, 4096 }, { 3000, 4096 }, { 5000, 5000 } };

    // One host runs through all the steps, so their order matters: after 4096, a block of 3000
    // leaves the prepared size at 4096 while the processor reports 3000, and 5000 then raises
    // both.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.blockLength);
        auto buffer = noise (2, step.blockLength, step.blockLength);
        host.process (buffer);
        EXPECT_EQ (host.getPreparedBlockSize(), step.expectedPrepared);
        EXPECT_EQ (processor.getBlockSize(), step.blockLength);
        EXPECT_EQ (processor.getSampleRate(), 44100.0);
    }
}

TEST (StandInHost, RunsMonoAndRefusesOtherChannelCounts)
{
    StandInHost mono (48000.0, 1);
    EXPECT_EQ (mono.getProcessor().getTotalNumInputChannels(), 1);
    EXPECT_EQ (mono.getProcessor().getTotalNumOutputChannels(), 1);

    auto buffer = noise (1, 300, 1);
    mono.process (buffer);

    // The refusal comes from the constructor, for zero channels as well as for more than two.
    for (int channels : { 0, 3, 6 })
        EXPECT_THROW (StandInHost (48000.0, channels), std::invalid_argument) << channels;
}

TEST (StandInHost, HoldsTheCallbackLockAroundEveryBlock)
{
    StandInHost host (48000.0, 2);
    std::atomic<bool> finished { false };
    // Declared outside the locked scope so that it can be joined after the lock is released;
    // joining inside would deadlock, as process() waits for that lock.
    std::thread audio;

    {
        const juce::ScopedLock lock (host.getProcessor().getCallbackLock());
        audio = std::thread ([&] {
            auto buffer = noise (2, 512, 3);
            host.process (buffer);
            finished = true;
        });

        // Gives the thread time to reach process(). A slow start cannot cause a false failure,
        // since finished only turns true after the block has run.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        EXPECT_FALSE (finished) << "a block ran while another thread held the callback lock";
    }

    audio.join();
    EXPECT_TRUE (finished);
}

TEST (StandInHost, BypassPassesTheBlockUnchangedWhateverTheSettings)
{
    StandInHost host (48000.0, 2);
    // Asserted because setParameter() returns false for an unknown ID, and the bypass check would
    // then run without the intended settings.
    ASSERT_TRUE (host.setParameter ("intrimKnob", 12.0f));
    ASSERT_TRUE (host.setParameter ("LFKnob", 16.0f));
    ASSERT_TRUE (host.setParameter ("driveKnob", 1.0f));
    host.setBypassed (true);

    // The first block is compared too, so bypass must take effect at once, without a fade. Twenty
    // blocks of 480 samples cover 0.2 seconds at 48 kHz.
    for (int block = 0; block < 20; ++block)
    {
        auto buffer = noise (2, 480, block);
        // process() works in place, so the input has to be copied beforehand.
        const auto original = buffer;
        host.process (buffer);
        ASSERT_TRUE (testsupport::bitIdentical (buffer, original)) << "block " << block;
    }
}

TEST (StandInHost, StateChunkCarriesTheParametersToAnotherInstanceFromAnyThread)
{
    StandInHost source (48000.0, 2);
    ASSERT_TRUE (source.setParameter ("driveKnob", 0.5f));
    ASSERT_TRUE (source.setParameter ("LMFreqKnob", 3.0f));
    ASSERT_TRUE (source.setParameter ("LPHPButton", 1.0f));
    EXPECT_FALSE (source.setParameter ("noSuchKnob", 1.0f));
    // No block is processed in this test, so pending changes are flushed explicitly before the
    // state is read.
    source.flushPendingParameterChanges();

    const auto chunk = source.getStateChunk();
    juce::MemoryBlock chunkFromOtherThread;
    // Joining in the same statement ensures the chunk is written before the comparison.
    std::thread ([&] { chunkFromOtherThread = source.getStateChunk(); }).join();
    EXPECT_EQ (chunk, chunkFromOtherThread);

    // The target differs in sample rate and channel count, so the chunk must restore independently
    // of both.
    StandInHost target (44100.0, 1);
    std::thread ([&] { target.setStateChunk (chunk.getData(), (int) chunk.getSize()); }).join();

    EXPECT_FLOAT_EQ (plainValue (target.getProcessor(), "driveKnob"), 0.5f);
    EXPECT_FLOAT_EQ (plainValue (target.getProcessor(), "LMFreqKnob"), 3.0f);
    EXPECT_FLOAT_EQ (plainValue (target.getProcessor(), "LPHPButton"), 1.0f);
    // Never set on the source, so it must arrive as 0 beside the changed parameters.
    EXPECT_FLOAT_EQ (plainValue (target.getProcessor(), "intrimKnob"), 0.0f);
}
