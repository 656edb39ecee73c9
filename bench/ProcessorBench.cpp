// The whole chain as a host runs it: stereo, 1024-sample blocks, all four
// bands and the one-pole filters on, the drive stage on. The counter
// "realtime" is seconds of audio per second of processing on one core.
// Also what building a processor costs, as a host pays it for every instance
// and every scan.

#include "host/StandInHost.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace duna
{
namespace
{
void processBlockStereo (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto ultraMode = state.range (1) != 0;
    constexpr int blockSize = 1024;

    host::StandInHost host (rate, 2);

    for (auto id : { "LFButton", "HFButton", "LMButton", "HMButton", "LPHPButton", "DriveButton", "powerButton" })
        host.setParameter (id, 1.0f);

    host.setParameter ("ultraButton", ultraMode ? 1.0f : 0.0f);
    host.setParameter ("driveKnob", 0.6f);
    host.setParameter ("LFKnob", 4.0f);
    host.setParameter ("HFKnob", -3.0f);
    host.setParameter ("LMKnob", 2.5f);
    host.setParameter ("HMKnob", -1.5f);
    host.setParameter ("hpKnob", 40.0f);
    host.setParameter ("lpKnob", 16000.0f);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (channel, i, 0.5f * std::sin (0.031f * (float) i + (float) channel));

    // Past the start-up fade, so the measured blocks run the full chain.
    for (int block = 0; block < 20; ++block)
    {
        buffer.makeCopyOf (source, true);
        host.process (buffer);
    }

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        host.process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter ((double) blockSize / rate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel (ultraMode ? "Ultra Mode on" : "Ultra Mode off");
}

// Google Benchmark's first, shorter runs (which find the iteration count and
// are not reported) take the first construction in the process, so this is the
// cost of each one after it (the preset folder and its default preset exist by
// then).
void processorConstruction (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto processor = std::make_unique<GuipluginAudioProcessor>();
        benchmark::DoNotOptimize (processor.get());
    }
}
} // namespace

BENCHMARK (processorConstruction)->Unit (benchmark::kMillisecond);

BENCHMARK (processBlockStereo)
    ->ArgNames ({ "rate", "ultra" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace duna
