#include "support/ChainTestSupport.h"

#include "support/AllocationCounter.h"
#include "support/BlockingCallCounter.h"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>

#include <thread>

using namespace duna;

namespace
{
// The counter itself must see what it is meant to see, or a zero below
// would prove nothing.
TEST (RealtimeSafety, CounterSeesAllocationsOnItsOwnThreadOnly)
{
    std::atomic<int> stage { 0 };
    std::thread other ([&]
    {
        while (stage.load() != 1) std::this_thread::yield();
        auto p = std::make_unique<std::vector<int>> (100);
        stage.store (2);
    });

    {
        testsupport::ScopedAllocationCounter counter;
        stage.store (1);
        while (stage.load() != 2) std::this_thread::yield();
        EXPECT_EQ (counter.count(), 0u) << "another thread's allocations";

        auto p = std::make_unique<std::vector<int>> (100);
        EXPECT_GE (counter.count(), 2u);

        if (testsupport::countsMalloc())
        {
            // Through a pointer the compiler cannot see through, so that the
            // pair is not optimised away.
            void* (*volatile allocateFunction) (std::size_t) = std::malloc;
            void (*volatile freeFunction) (void*) = std::free;
            const auto before = counter.count();
            freeFunction (allocateFunction (1000));
            EXPECT_EQ (counter.count() - before, 1u);
        }
    }

    other.join();
}

// The counter of blocking calls must see a lock, a sleep and a write, and only
// on its own thread.
TEST (RealtimeSafety, BlockingCallCounterSeesLocksSleepsAndWrites)
{
    std::mutex mutex;
    std::thread other ([&] { const std::lock_guard<std::mutex> lock (mutex); });
    other.join();

    testsupport::ScopedBlockingCallCounter counter;
    EXPECT_EQ (counter.count(), 0u);

    mutex.lock();
    mutex.unlock();
    EXPECT_EQ (counter.count(), 1u);
    ASSERT_NE (counter.firstCall(), nullptr);
    EXPECT_STREQ (counter.firstCall(), "pthread_mutex_lock");

    const juce::CriticalSection section;
    { const juce::ScopedLock lock (section); }
    std::this_thread::sleep_for (std::chrono::microseconds (1));
    int pipeEnds[2];
    ASSERT_EQ (pipe (pipeEnds), 0);
    const char byte = 0;
    EXPECT_EQ (::write (pipeEnds[1], &byte, 1), 1);
    EXPECT_GE (counter.count(), 4u);

    {
        testsupport::ScopedCountingPause pause;
        const auto before = counter.count();
        mutex.lock();
        mutex.unlock();
        EXPECT_EQ (counter.count(), before);
    }

    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}

// What a host does with the processor's notifications: its parameter
// callbacks come on the audio thread and only note the change; everything
// else (latency, display) must reach it on the message thread.
struct HostStyleListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }

    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++changesOffMessageThread;

        if (details.latencyChanged)
            announcedLatency = processor->getLatencySamples();
    }

    std::atomic<int> parameterChanges { 0 };
    std::atomic<int> changesOffMessageThread { 0 };
    std::atomic<int> announcedLatency { -1 };
};

// Changes a parameter from the audio thread as a plug-in wrapper does with the
// host's automation. JUCE's delivery takes the parameter's listener locks by
// design: that part is the host's and is not counted; whatever the processor
// does about the change, then or in the next block, is.
void automate (GuipluginAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    const testsupport::ScopedCountingPause hostSide;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

TEST (RealtimeSafety, AudioThreadNeitherAllocatesNorWaitsWhateverChanges)
{
    const char* switches[] = { "powerButton", "ultraButton", "DriveButton", "LPHPButton",
                               "LFButton", "HFButton", "LMButton", "HMButton" };
    constexpr int preparedSize = 1024;
    constexpr int steps = 400;

    for (auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (auto channels : { 1, 2 })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, " + std::to_string (channels) + " channels");
            chaintest::Host host (rate, channels);
            auto& processor = chaintest::processorOf (host);
            HostStyleListener listener;
            processor.addListener (&listener);

            size_t allocations = 0, blockingCalls = 0;
            std::string firstBlockingCall;
            std::atomic<bool> finished { false };

            std::thread audioThread ([&]
            {
                juce::AudioBuffer<float> buffer (channels, 4 * preparedSize);
                juce::AudioBuffer<float> empty (channels, 0);
                juce::MidiBuffer midi;
                juce::Random random (42);
                int64_t position = 0;

                for (int step = 0; step < steps; ++step)
                {
                    // Mostly host-sized blocks, sometimes odd sizes, now and
                    // then a block longer than prepared that the processor
                    // must split itself, and an empty one.
                    const auto length = step % 23 == 22 ? 4 * preparedSize
                                      : step % 7 == 6   ? 1 + random.nextInt (preparedSize)
                                                        : preparedSize;
                    buffer.setSize (channels, length, false, false, true);
                    chaintest::fillSignal (buffer, rate, position);
                    position += length;

                    // The host's callback lock is its own, taken before the block.
                    const juce::ScopedLock callbackLock (processor.getCallbackLock());
                    testsupport::ScopedAllocationCounter allocationCounter;
                    testsupport::ScopedBlockingCallCounter blockingCounter;

                    // Ultra Mode ends on, so a latency change is left to announce.
                    const auto sw = switches[step % 8];
                    automate (processor, sw, (step / 8) % 2 == 0 && step < steps - 8 ? 0.0f : 1.0f);
                    automate (processor, "driveTypeKnob", (float) ((step / 5) % 4));
                    automate (processor, "drymixKnob", (float) (step % 3) * 50.0f);
                    automate (processor, "driveKnob", 0.1f + 0.9f * (float) (step % 10) / 9.0f);
                    automate (processor, "intrimKnob", (float) (step % 7) - 3.0f);

                    if (step % 50 == 25)
                        processor.startTransition();

                    if (step % 41 == 40)
                        processor.processBlock (empty, midi);
                    else if (step % 37 == 36)
                        processor.processBlockBypassed (buffer, midi);
                    else
                        processor.processBlock (buffer, midi);

                    allocations += allocationCounter.count();
                    blockingCalls += blockingCounter.count();

                    if (firstBlockingCall.empty() && blockingCounter.firstCall() != nullptr)
                        firstBlockingCall = blockingCounter.firstCall();
                }

                finished = true;
            });

            // The message thread keeps running meanwhile, as in a host.
            while (! finished)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            audioThread.join();

            EXPECT_EQ (allocations, 0u);
            EXPECT_EQ (blockingCalls, 0u) << "first: " << firstBlockingCall;
            EXPECT_EQ (listener.changesOffMessageThread.load(), 0);
            EXPECT_GT (listener.parameterChanges.load(), 0);

            // The latency of Ultra Mode reaches the host from the message
            // thread (192 kHz runs without oversampling and so has none).
            const auto ultraLatency = processor.getDriveStage().getUltraLatency();
            EXPECT_EQ (ultraLatency > 0, rate < 176400.0);

            for (int i = 0; i < 200 && listener.announcedLatency.load() != ultraLatency; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            if (ultraLatency > 0)
            {
                EXPECT_EQ (listener.announcedLatency.load(), ultraLatency);
            }
            EXPECT_EQ (processor.getLatencySamples(), ultraLatency);
            EXPECT_EQ (listener.changesOffMessageThread.load(), 0);

            processor.removeListener (&listener);
        }
    }
}
} // namespace
