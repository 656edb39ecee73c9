// The fixed 7 Hz high-pass through the whole chain: after a loud passage the
// output returns to silence at every rate the plug-in may run at.

#include "support/ChainTestSupport.h"

#include <algorithm>

using namespace duna;

namespace
{
double peakDbfs (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = start; i < start + count; ++i)
        {
            const auto sample = std::abs (buffer.getSample (channel, i));
            peak = std::isfinite (sample) ? std::max (peak, sample) : std::numeric_limits<float>::infinity();
        }

    return juce::Decibels::gainToDecibels ((double) peak, -400.0);
}

// One second of a loud low tone with noise and an offset, then silence;
// returns the whole output.
juce::AudioBuffer<float> burstThenSilence (double rate, bool driveOn, double silenceSeconds)
{
    chaintest::Host host (rate, 2);
    host.setParameter ("DriveButton", driveOn ? 1.0f : 0.0f);

    const int burst = (int) rate;
    const int total = burst + (int) (silenceSeconds * rate);
    juce::AudioBuffer<float> signal (2, total);
    signal.clear();
    juce::Random random (7);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < burst; ++i)
            signal.setSample (channel, i, (float) (0.2 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 60.0 * i / rate)
                                                   + 0.3 * (random.nextDouble() - 0.5)));

    constexpr int blockSize = 512;
    for (int start = 0; start < total; start += blockSize)
    {
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, std::min (blockSize, total - start));
        host.process (block);
    }

    return signal;
}
} // namespace

TEST (FixedHighPass, OutputFallsSilentAfterALoudBurstAtEveryRate)
{
    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
        for (const auto driveOn : { false, true })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, drive " + (driveOn ? "on" : "off"));

            const auto output = burstThenSilence (rate, driveOn, 3.5);
            const int burst = (int) rate;

            // The burst itself comes through.
            EXPECT_GT (peakDbfs (output, burst / 2, burst / 2), -20.0);
            EXPECT_TRUE (chaintest::allFinite (output));

            // Three seconds after it, and from then on, nothing is left.
            const int threeSeconds = burst + (int) (3.0 * rate);
            EXPECT_LT (peakDbfs (output, threeSeconds, output.getNumSamples() - threeSeconds), -90.0);
        }
}
