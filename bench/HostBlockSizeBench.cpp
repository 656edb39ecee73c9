// The whole processBlock at the host block sizes a session may use, each with
// the processor prepared for that size, as a host that runs short blocks does.
// Stereo at 48 kHz, every band on at its default, the drive stage off (the
// chain's own cost, without the models). The counter "ns/sample" is the CPU
// time of one stereo sample frame; it should not grow as the blocks get
// shorter. CPU time rather than wall time, so that other work on the machine
// does not count.

#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
void processBlockPerHostBlockSize (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const auto blockSize = (int) state.range (0);

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor->setBusesLayout (layout);

    auto& parameters = dynamic_cast<GuipluginAudioProcessor&> (*processor).getValueTreeState();
    if (auto* drive = parameters.getParameter ("DriveButton"))
        drive->setValueNotifyingHost (0.0f);

    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    // A period of whole blocks, so every block sees a fresh stretch of signal.
    constexpr int periodBlocks = 64;
    juce::AudioBuffer<float> source (2, blockSize * periodBlocks), buffer (2, blockSize);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (channel, i, 0.25f * std::sin (0.0131f * (float) i + (float) channel));

    juce::MidiBuffer midi;
    int next = 0;
    const auto processNext = [&]
    {
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, source, channel, next * blockSize, blockSize);
        next = (next + 1) % periodBlocks;
        processor->processBlock (buffer, midi);
    };

    // Past the start-up fade and the equaliser's glide.
    for (int done = 0; done < (int) rate; done += blockSize)
        processNext();

    for (auto _ : state)
    {
        processNext();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["ns/sample"] = benchmark::Counter ((double) blockSize * 1e-9,
                                                       benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
    state.counters["core%"] = benchmark::Counter ((double) blockSize / rate * 0.01,
                                                   benchmark::Counter::kIsIterationInvariantRate
                                                       | benchmark::Counter::kInvert);
    processor->releaseResources();
}
} // namespace

BENCHMARK (processBlockPerHostBlockSize)
    ->ArgName ("block")
    ->Arg (4)->Arg (8)->Arg (32)->Arg (512)->Arg (4096)
    ->Unit (benchmark::kMicrosecond);
