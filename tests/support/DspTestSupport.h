#pragma once

#include "dsp/EqualiserStage.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <vector>

namespace duna::dsptest
{
// Steady-state gain in dB of a sine at `frequency` through `process` (a float to
// float per-sample function). The sine runs a second to settle, then its
// amplitude is read by correlation over a whole number of periods.
template <typename Process>
double sineGainDb (double sampleRate, double frequency, Process&& process)
{
    constexpr double amplitude = 0.5;
    const double omega = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    const auto settle = static_cast<long> (sampleRate);
    const auto periods = std::max (20.0, std::round (frequency));
    const auto measured = static_cast<long> (std::round (periods * sampleRate / frequency));

    double sinSum = 0.0, cosSum = 0.0;

    for (long n = 0; n < settle + measured; ++n)
    {
        const auto phase = omega * static_cast<double> (n);
        const auto y = static_cast<double> (process (static_cast<float> (amplitude * std::sin (phase))));

        if (n >= settle)
        {
            sinSum += y * std::sin (phase);
            cosSum += y * std::cos (phase);
        }
    }

    const auto measuredAmplitude = 2.0 * std::hypot (sinSum, cosSum) / static_cast<double> (measured);
    return 20.0 * std::log10 (measuredAmplitude / amplitude);
}

inline std::vector<float> noise (size_t numSamples, int seed, float level = 0.5f)
{
    juce::Random random (seed);
    std::vector<float> samples (numSamples);
    for (auto& sample : samples)
        sample = level * (2.0f * random.nextFloat() - 1.0f);
    return samples;
}

inline float decibelsToGain (float dB)
{
    return std::pow (10.0f, dB / 20.0f);
}

// One block through the equaliser with these settings; right is null for mono.
inline void run (EqualiserStage& equaliser, float* left, float* right, int numSamples, const EqualiserBlockSettings& settings)
{
    float* channels[] = { left, right };
    equaliser.setSettings (settings);
    equaliser.process ({ channels, left == nullptr ? 0 : right == nullptr ? 1 : 2, numSamples });
}

// An equaliser prepared as the processor prepares it.
inline void prepare (EqualiserStage& equaliser, double sampleRate, int numChannels, int blockSize = 512)
{
    equaliser.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (numChannels) });
}

// The parameters' defaults, with every band and the one-pole pair switched on.
inline EqualiserBlockSettings defaultSettings()
{
    EqualiserBlockSettings settings {};
    settings.bands[lowShelfBand].selector = 1.0f;
    settings.bands[lowMidBand].selector = 1.0f;
    settings.bands[lowMidBand].q = 0.55f;
    settings.bands[highMidBand].selector = 2.0f;
    settings.bands[highMidBand].q = 0.1f;
    settings.bands[highBand].selector = 2.0f;
    settings.lowPassCutoff = 20000.0f;
    settings.highPassCutoff = 20.0f;
    for (auto& band : settings.bands)
        band.on = true;
    settings.filtersOn = true;
    return settings;
}

inline void setGains (EqualiserBlockSettings& settings, float lowShelfDb, float lowMidDb, float highMidDb, float highBandDb)
{
    settings.bands[lowShelfBand].gainDb = lowShelfDb;
    settings.bands[lowMidBand].gainDb = lowMidDb;
    settings.bands[highMidBand].gainDb = highMidDb;
    settings.bands[highBand].gainDb = highBandDb;
}

// The frequency knobs of the four bands, in chain order.
inline void setSelectors (EqualiserBlockSettings& settings, float lowShelf, float lowMid, float highMid, float high)
{
    settings.bands[lowShelfBand].selector = lowShelf;
    settings.bands[lowMidBand].selector = lowMid;
    settings.bands[highMidBand].selector = highMid;
    settings.bands[highBand].selector = high;
}
} // namespace duna::dsptest
