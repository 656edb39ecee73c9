#include "ChainTestSupport.h"

#include "AllocationCounter.h"

#include <thread>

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

TEST (RealtimeSafety, ProcessingAllocatesNothingWhateverTheSwitches)
{
    const char* switches[] = { "powerButton", "ultraButton", "DriveButton", "LPHPButton",
                               "LFButton", "HFButton", "LMButton", "HMButton" };
    constexpr int preparedSize = 1024;

    for (auto rate : { 44100.0, 96000.0 })
    {
        for (auto channels : { 1, 2 })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, " + std::to_string (channels) + " channels");
            chaintest::Host host (rate, channels);
            auto& processor = chaintest::processorOf (host);
            size_t allocations = 0;
            int blocksProcessed = 0;

            // The processing runs on a thread of its own, as a host's audio
            // thread would; parameter changes happen between blocks, outside
            // the counted scope, as the host's automation does.
            std::thread audioThread ([&]
            {
                juce::AudioBuffer<float> buffer (channels, 4 * preparedSize);
                juce::AudioBuffer<float> empty (channels, 0);
                juce::MidiBuffer midi;
                juce::Random random (42);
                int64_t position = 0;

                for (int step = 0; step < 400; ++step)
                {
                    const auto sw = switches[step % 8];
                    host.setParameter (sw, (step / 8) % 2 == 0 ? 0.0f : 1.0f);
                    host.setParameter ("driveTypeKnob", (float) ((step / 5) % 4));
                    host.setParameter ("drymixKnob", (float) (step % 3) * 50.0f);
                    host.setBypassed (step % 37 == 36);

                    if (step % 50 == 25)
                        processor.transitionCountdown.store (12);

                    // Mostly host-sized blocks, sometimes odd sizes, now and
                    // then a block longer than prepared that the processor
                    // must split itself, and an empty one.
                    const auto length = step % 23 == 22 ? 4 * preparedSize
                                      : step % 7 == 6   ? 1 + random.nextInt (preparedSize)
                                                        : preparedSize;
                    buffer.setSize (channels, length, false, false, true);
                    chaintest::fillSignal (buffer, rate, position);
                    position += length;

                    testsupport::ScopedAllocationCounter counter;

                    if (step % 41 == 40)
                        processor.processBlock (empty, midi);
                    else if (length > preparedSize)
                        processor.processBlock (buffer, midi);
                    else
                        host.process (buffer);

                    allocations += counter.count();
                    ++blocksProcessed;
                }
            });

            audioThread.join();
            EXPECT_EQ (blocksProcessed, 400);
            EXPECT_EQ (allocations, 0u);
        }
    }
}
} // namespace
