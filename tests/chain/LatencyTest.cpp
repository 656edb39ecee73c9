/*
 * Sends one impulse through the whole processor with Ultra Mode off and then on, for each mix of
 * drive, power and host bypass at two sample rates, and checks that the delay heard matches the
 * latency reported. The response with Ultra Mode off, where the reported latency must be 0, is the
 * reference the delayed one is matched against. One host serves all modes of a rate, so each
 * measurement sets every switch again and lets the chain settle first.
 */
#include "support/ChainTestSupport.h"

using namespace duna;

namespace
{
struct Mode
{
    bool driveOn, powerOn, bypassed;
};

std::string describe (const Mode& m)
{
    return std::string ("drive ") + (m.driveOn ? "on" : "off") + ", power " + (m.powerOn ? "on" : "off")
           + (m.bypassed ? ", host bypass" : "");
}

// The host's view of one impulse: what comes out over two blocks after the
// chain has settled in the given mode.
std::vector<float> impulseResponse (chaintest::Host& host, const Mode& mode, bool ultraMode, int& latency)
{
    constexpr int n = 1024;
    constexpr int position = 300;

    host.setBypassed (false);
    host.setParameter ("ultraButton", ultraMode ? 1.0f : 0.0f);
    host.setParameter ("DriveButton", mode.driveOn ? 1.0f : 0.0f);
    host.setParameter ("powerButton", mode.powerOn ? 1.0f : 0.0f);
    host.setBypassed (mode.bypassed);

    juce::AudioBuffer<float> buffer (2, n);
    // At 48 kHz this is 28 + 14 = 42 blocks, at 88.2 kHz 51 + 14 = 65; the fixed part covers fades
    // that step per block.
    const auto settleBlocks = (int) (0.6 * host.getSampleRate() / n) + 14;

    for (int b = 0; b < settleBlocks; ++b)
    {
        // Processing overwrites the buffer, so without this the last output would be fed back in
        // as input.
        buffer.clear();
        host.process (buffer);
    }

    latency = host.getLatencySamples();

    std::vector<float> response;
    for (int b = 0; b < 2; ++b)
    {
        buffer.clear();
        if (b == 0)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, position, 0.25f);

        host.process (buffer);
        response.insert (response.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }

    // Index 0 becomes the moment the impulse went in, leaving 2048 - 300 = 1748 samples, so a lag
    // in the response is the latency itself.
    response.erase (response.begin(), response.begin() + position);
    return response;
}

// The lag at which the response best matches the latency-free response of
// the same mode: where the impulse comes out, as a host's delay compensation
// sees it.
int bestLag (const std::vector<float>& delayed, const std::vector<float>& reference)
{
    int best = 0;
    double bestScore = -1.0;

    // Only lags 0 to 63 can be found; a longer latency needs a wider search.
    for (int lag = 0; lag < 64; ++lag)
    {
        double score = 0.0;
        for (size_t i = 0; i + (size_t) lag < delayed.size(); ++i)
            score += (double) delayed[i + (size_t) lag] * reference[i];

        // On a tie the smaller lag stays, so a silent response gives 0.
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }

    return best;
}

TEST (Latency, ImpulseComesOutAtTheReportedLatencyInEveryMode)
{
    for (auto rate : { 48000.0, 88200.0 })
    {
        chaintest::Host host (rate, 2);
        const auto oversamplerLatency = chaintest::driveOf (chaintest::processorOf (host)).getUltraLatency();
        // With a latency of 0, the on and off cases could not be told apart.
        ASSERT_GT (oversamplerLatency, 0);

        for (auto driveOn : { true, false })
            for (auto powerOn : { true, false })
                for (auto bypassed : { false, true })
                {
                    const Mode mode { driveOn, powerOn, bypassed };
                    SCOPED_TRACE (std::to_string (rate) + " Hz, " + describe (mode));

                    int latencyOff = -1, latencyOn = -1;
                    const auto plain = impulseResponse (host, mode, false, latencyOff);
                    const auto ultra = impulseResponse (host, mode, true, latencyOn);

                    EXPECT_EQ (latencyOff, 0);
                    EXPECT_EQ (latencyOn, oversamplerLatency);
                    EXPECT_NEAR (bestLag (ultra, plain), latencyOn, 1);

                    // The paths without resampling are pure delays.
                    if (! (driveOn && powerOn && ! bypassed))
                    {
                        for (size_t i = 0; i + (size_t) latencyOn < ultra.size(); ++i)
                            ASSERT_EQ (ultra[i + (size_t) latencyOn], plain[i]) << "sample " << i;
                    }

                    // Back to Ultra Mode off: the latency goes again.
                    impulseResponse (host, mode, false, latencyOff);
                    EXPECT_EQ (latencyOff, 0);
                }
    }
}
} // namespace
