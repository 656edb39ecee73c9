// The whole processBlock at the host block sizes a session may use, each with
// the processor prepared for that size, as a host that runs short blocks does.
// Stereo at 48 kHz, every band on at its default; the drive stage on or off,
// Ultra Mode on or off, fed music-like material or digital silence (started
// more than a second before the measured blocks, as a silent track in a session
// would be).
//
// processBlockPerHostBlockSize/block/drive/ultra/silence: one instance.
// processBlockPerDriveType/type/ultra/silence: one instance, drive on, blocks of
// 512, each drive type; silence 1 began at the start, 2 after half a second of
// music. Silence is cheap only where the model comes to rest under it, which
// depends on the model and on what it played before.
// instancesPerCore/block/drive/ultra/silence: 40 instances processed in turn
// on one thread, one block each per iteration, as a session with the plug-in
// on every track runs them; silence 1 and 2 as above.
//
// Counters: "ns/sample" is the CPU time of one stereo sample frame of one
// instance; "core%" is the share of one core that the measured instances take
// in real time. CPU time rather than wall time, so that other work on the
// machine does not count.

#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace duna
{
namespace
{
constexpr double rate = 48000.0;

// Long enough that every block sees a fresh stretch; a multiple of every
// benchmarked block size, so the blocks tile it.
constexpr int sourceLength = 1 << 16;

struct Setting
{
    int blockSize;
    bool driveOn;
    bool ultraMode;
    bool silence;
    int driveType = 0;

    static Setting from (const benchmark::State& state)
    {
        return { (int) state.range (0), state.range (1) != 0, state.range (2) != 0, state.range (3) != 0 };
    }
};

// A few partials with a slow tremolo, a decaying pluck every ~0.2 s and a little
// noise: level and spectrum change from block to block as they do in music.
juce::AudioBuffer<float> makeSource (bool silence)
{
    juce::AudioBuffer<float> source (2, sourceLength);
    source.clear();

    if (silence)
        return source;

    juce::Random noise (19);

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* samples = source.getWritePointer (channel);

        for (int i = 0; i < sourceLength; ++i)
        {
            const auto t = (float) i / (float) rate;
            const auto pluck = std::exp (-18.0f * std::fmod (t, 0.21f));
            const auto tremolo = 0.6f + 0.4f * std::sin (2.0f * juce::MathConstants<float>::pi * 0.7f * t);
            const auto tone = 0.22f * std::sin (2.0f * juce::MathConstants<float>::pi * 110.0f * t + (float) channel)
                              + 0.12f * std::sin (2.0f * juce::MathConstants<float>::pi * 330.5f * t)
                              + 0.06f * std::sin (2.0f * juce::MathConstants<float>::pi * 1870.0f * t);
            samples[i] = tremolo * tone + 0.3f * pluck * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * t)
                         + 0.01f * (noise.nextFloat() - 0.5f);
        }
    }

    return source;
}

class Instance
{
public:
    // lead, if given, is played for half a second before the material.
    Instance (const Setting& setting, const juce::AudioBuffer<float>& material,
              const juce::AudioBuffer<float>* lead = nullptr)
        : source (lead != nullptr ? lead : &material), blockSize (setting.blockSize), buffer (2, setting.blockSize)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor->setBusesLayout (layout);

        auto& parameters = dynamic_cast<GuipluginAudioProcessor&> (*processor).getValueTreeState();
        parameters.getParameter ("DriveButton")->setValueNotifyingHost (setting.driveOn ? 1.0f : 0.0f);
        parameters.getParameter ("ultraButton")->setValueNotifyingHost (setting.ultraMode ? 1.0f : 0.0f);
        auto* driveType = parameters.getParameter ("driveTypeKnob");
        driveType->setValueNotifyingHost (driveType->convertTo0to1 ((float) setting.driveType));

        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);

        if (lead != nullptr)
        {
            for (int done = 0; done < (int) (0.5 * rate); done += blockSize)
                processNext();
            source = &material;
            position = 0;
        }

        // Past the start-up fade and the equaliser's glide; for silence, more
        // than a second of it.
        for (int done = 0; done < (int) (1.2 * rate); done += blockSize)
            processNext();
    }

    ~Instance() { processor->releaseResources(); }

    void processNext()
    {
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, *source, channel, position, blockSize);

        position = (position + blockSize) % sourceLength;
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

private:
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
    const juce::AudioBuffer<float>* source;
    const int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int position = 0;
};

void addCounters (benchmark::State& state, int blockSize, int instances)
{
    state.counters["ns/sample"] = benchmark::Counter ((double) blockSize * instances * 1e-9,
                                                       benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
    state.counters["core%"] = benchmark::Counter ((double) blockSize / rate * 0.01,
                                                   benchmark::Counter::kIsIterationInvariantRate
                                                       | benchmark::Counter::kInvert);
}

void processBlockPerHostBlockSize (benchmark::State& state)
{
    const auto setting = Setting::from (state);
    const auto source = makeSource (setting.silence);
    Instance instance (setting, source);

    for (auto _ : state)
        instance.processNext();

    addCounters (state, setting.blockSize, 1);
}

void processBlockPerDriveType (benchmark::State& state)
{
    Setting setting { 512, true, state.range (1) != 0, state.range (2) != 0 };
    setting.driveType = (int) state.range (0);
    const auto source = makeSource (setting.silence);
    const auto music = makeSource (false);
    Instance instance (setting, source, state.range (2) == 2 ? &music : nullptr);

    for (auto _ : state)
        instance.processNext();

    addCounters (state, setting.blockSize, 1);
}

void instancesPerCore (benchmark::State& state)
{
    constexpr int numInstances = 40;
    const auto setting = Setting::from (state);
    const auto source = makeSource (setting.silence);
    const auto music = makeSource (false);

    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < numInstances; ++i)
        instances.push_back (std::make_unique<Instance> (setting, source, state.range (3) == 2 ? &music : nullptr));

    for (auto _ : state)
        for (auto& instance : instances)
            instance->processNext();

    addCounters (state, setting.blockSize, numInstances);
}
} // namespace

BENCHMARK (processBlockPerHostBlockSize)
    ->ArgNames ({ "block", "drive", "ultra", "silence" })
    ->ArgsProduct ({ { 4, 8, 32, 128, 512, 4096 }, { 0, 1 }, { 0, 1 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processBlockPerDriveType)
    ->ArgNames ({ "type", "ultra", "silence" })
    ->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1 }, { 0, 1, 2 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (instancesPerCore)
    ->ArgNames ({ "block", "drive", "ultra", "silence" })
    ->ArgsProduct ({ { 64, 512 }, { 1 }, { 0, 1 }, { 0, 1, 2 } })
    ->Unit (benchmark::kMillisecond);

} // namespace duna
