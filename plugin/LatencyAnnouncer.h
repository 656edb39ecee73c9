#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace duna
{
// Tells the host about a latency change from the message thread. The audio
// thread only stores the new value: setLatencySamples takes the processor's
// listener lock and runs the host's listeners on the calling thread, and a host
// reads the latency on its message thread without any lock.
class LatencyAnnouncer : private juce::Timer
{
public:
    explicit LatencyAnnouncer (juce::AudioProcessor& processorToAnnounceFor);
    ~LatencyAnnouncer() override;

    // Any thread, lock-free and allocation-free: the latency the processing now has.
    void request (int latencyInSamples) noexcept { requested.store (latencyInSamples, std::memory_order_release); }

    // Message thread: passes a requested change on to the host at once.
    void announcePending();

private:
    void timerCallback() override { announcePending(); }

    juce::AudioProcessor& processor;
    std::atomic<int> requested { 0 };

    // A few blocks at common sizes: soon enough for a host's delay compensation.
    static constexpr int pollIntervalMs = 20;
};

} // namespace duna
