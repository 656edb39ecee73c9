// The equaliser's per-sample loop on a stereo block with every band and the
// one-pole pair switched on, once with the knobs still and once with every
// smoother gliding (a new target each block, so no glide ever ends).

#include "dsp/EqualiserStage.h"

#include <juce_core/juce_core.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace duna
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

EqualiserBlockSettings makeSettings (float lowShelfDb, float lowMidDb, float highMidDb, float highBandDb, float choice, float q)
{
    EqualiserBlockSettings settings {};
    // The loop below indexes this array by band number, so it needs an entry for each element of
    // settings.bands; all bands share one choice and one q.
    const float gainsDb[] = { lowShelfDb, lowMidDb, highMidDb, highBandDb };   // in chain order
    for (size_t band = 0; band < settings.bands.size(); ++band)
        settings.bands[band] = { gainsDb[band], choice, q, true };
    settings.lowPassCutoff = 16000.0f;
    settings.highPassCutoff = 40.0f;
    settings.filtersOn = true;
    return settings;
}

// Owns the stage, the untouched noise and the working buffers. The constructor prepares the stage
// and sizes both buffer sets, which runBlock relies on when it copies.
struct Equaliser
{
    EqualiserStage stage;
    std::vector<float> input[2], audio[2];

    Equaliser()
    {
        stage.prepare ({ sampleRate, blockSize, 2 });

        // The fixed seed gives every run the same noise. Both channels draw from this one
        // generator in turn, so their samples differ.
        juce::Random random (1);
        for (int channel = 0; channel < 2; ++channel)
        {
            input[channel].resize (blockSize);
            // nextFloat lies in 0 to 1, so samples run from -0.5 to 0.5: a draw of 0.75 becomes
            // 0.25.
            for (auto& sample : input[channel])
                sample = 0.5f * (2.0f * random.nextFloat() - 1.0f);
            audio[channel] = input[channel];
        }
    }

    void runBlock (const EqualiserBlockSettings& settings)
    {
        // Fresh input every block keeps the boosts from compounding.
        for (int channel = 0; channel < 2; ++channel)
            std::memcpy (audio[channel].data(), input[channel].data(), blockSize * sizeof (float));

        float* channels[] = { audio[0].data(), audio[1].data() };
        // Settings go in before process, so a changed target takes part in this very block.
        stage.setSettings (settings);
        stage.process ({ channels, 2, blockSize });
        // The compiler must assume that the output is read, so it cannot drop the filtering as
        // unused work.
        benchmark::DoNotOptimize (audio[0].data());
        benchmark::DoNotOptimize (audio[1].data());
        benchmark::ClobberMemory();
    }
};

void reportPerStereoSample (benchmark::State& state)
{
    // The inverted rate is time divided by frames: 1000 iterations make 512000 frames, and 5.12 ms
    // for them reads as 10 ns. A frame covers both channels.
    const auto samples = static_cast<double> (state.iterations()) * blockSize;
    state.counters["per_stereo_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EqualiserLoopKnobsStill (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    Equaliser equaliser;
    const auto settings = makeSettings (6.0f, -4.0f, 3.0f, 9.0f, 2.0f, 0.55f);
    equaliser.runBlock (settings);
    // This has to follow runBlock, which hands the stage its settings.
    equaliser.stage.prepare ({ sampleRate, blockSize, 2 });   // the smoothers arrive at once

    for (auto _ : state)
        equaliser.runBlock (settings);

    reportPerStereoSample (state);
}

void BM_EqualiserLoopKnobsGliding (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    Equaliser equaliser;
    const EqualiserBlockSettings settings[2] = { makeSettings (6.0f, -4.0f, 3.0f, 9.0f, 2.0f, 0.55f),
                                                 makeSettings (-6.0f, 4.0f, -3.0f, -9.0f, 1.0f, 0.8f) };
    size_t block = 0;

    // The post-increment alternates the two sets: block 0 takes the first, block 1 the second,
    // block 2 the first again.
    for (auto _ : state)
        equaliser.runBlock (settings[block++ % 2]);

    reportPerStereoSample (state);
}
} // namespace

BENCHMARK (BM_EqualiserLoopKnobsStill);
BENCHMARK (BM_EqualiserLoopKnobsGliding);

} // namespace duna
