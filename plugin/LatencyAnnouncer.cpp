#include "plugin/LatencyAnnouncer.h"

namespace duna
{
LatencyAnnouncer::LatencyAnnouncer (juce::AudioProcessor& processorToAnnounceFor)
    : processor (processorToAnnounceFor)
{
    requested.store (processor.getLatencySamples());
    startTimer (pollIntervalMs);
}

LatencyAnnouncer::~LatencyAnnouncer()
{
    stopTimer();
}

void LatencyAnnouncer::announcePending()
{
    // setLatencySamples notifies the host only when the value differs.
    processor.setLatencySamples (requested.load (std::memory_order_acquire));
}

} // namespace duna
