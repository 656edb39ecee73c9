// Hosts the built VST3 and LV2 bundles through JUCE's own plug-in hosting, as
// a host would, and checks the audio thread's side of each: inside every
// processBlock the plug-in neither allocates nor makes a call that can wait,
// whatever the host does between blocks (automation of every parameter, a
// preset load, a state restore), at the common rates and block sizes, with
// Ultra Mode off and on; and what comes out is finite and free of subnormals.
//
// The format wrappers are part of the plug-in's binary, so their per-block
// work counts as the plug-in's. The counters cannot tell the plug-in's calls
// from those of the host code around it, so the stack of every counted call is
// kept and its maker found from it (CallAttribution.h). Two kinds of lock that
// JUCE takes on the audio thread by design are reported but not failed, as
// the processor-level real-time test leaves them to the host: the callback lock
// each wrapper holds around processBlock, and the listener locks through which
// the wrapper hands the host's automation to the parameters.

#include "CallAttribution.h"

#include "support/AllocationCounter.h"
#include "support/BlockingCallCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>

using namespace duna;

namespace
{
// The functions of JUCE that take a lock on the audio thread by design, as the
// plug-in's symbol table names them (the function above CriticalSection::enter).
const char* const frameworkLockTakers[] = {
    // The callback lock each wrapper holds around processBlock.
    "juce::JuceVST3Component::processAudio<float>(",
    "juce::lv2_client::LV2PluginInstance::run(",
    // The listener locks on the way of the host's automation to the parameters.
    "juce::AudioProcessorParameter::sendValueChangedMessageToListeners(",
    "juce::AudioProcessor::getListenerLocked(",
    "juce::AudioProcessorValueTreeState::ParameterAdapter::parameterValueChanged(",
};

bool isFrameworkLock (const std::string& function)
{
    return std::any_of (std::begin (frameworkLockTakers), std::end (frameworkLockTakers),
                        [&] (const char* taker) { return function.find (taker) != std::string::npos; });
}

//==============================================================================
struct Bundle
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::PluginDescription> description;
    juce::File binary;
};

Bundle loadBundle (const std::string& formatName)
{
    Bundle bundle;
    juce::OwnedArray<juce::PluginDescription> types;

    if (formatName == "VST3")
    {
        const juce::File folder (DUNA_VST3_BUNDLE);
        bundle.format = std::make_unique<juce::VST3PluginFormat>();
        bundle.format->findAllTypesForFile (types, folder.getFullPathName());
        bundle.binary = folder.getChildFile ("Contents/x86_64-linux/DUNA.so");
    }
    else
    {
        // Installed where hosts look first, in the test's own home folder. (A
        // second search path would leak in the LV2 library JUCE bundles.)
        const juce::File folder (DUNA_LV2_BUNDLE);
        const auto installed = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                   .getChildFile (".lv2").getChildFile (folder.getFileName());
        installed.getParentDirectory().createDirectory();
        if (! installed.exists())
            folder.createSymbolicLink (installed, true);

        bundle.format = std::make_unique<juce::LV2PluginFormat>();
        bundle.format->findAllTypesForFile (types, "urn:mirelforge:duna");
        bundle.binary = folder.getChildFile ("libDUNA.so");
    }

    if (types.size() == 1)
        bundle.description.reset (types.removeAndReturn (0));

    return bundle;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

//==============================================================================
// What the counters saw inside processBlock, by maker and function.
struct Tally
{
    struct Site
    {
        int count = 0;
        std::string example;     // the stack of the first one
        std::string firstSeen;   // the run and block of the first one
    };

    std::map<std::string, Site> pluginCalls;      // the failures
    std::map<std::string, Site> frameworkLocks;   // JUCE's locks by design
    std::map<std::string, Site> threadStorage;    // the dynamic loader's, see below
    std::map<std::string, Site> hostCalls;        // the host's own
    std::map<std::string, int> threadStorageByRun;
    int unrecorded = 0;

    void add (hostingtest::Attributor& attributor, const hostingtest::CallRecorder& recorder,
              const std::string& run, int block)
    {
        for (const auto& call : recorder)
        {
            const auto verdict = attributor.attribute (call);
            const auto isAllocation = std::strcmp (call.name, "allocation") == 0;

            // A thread's first use of a thread-local variable of the plug-in
            // (the VST3 wrapper has one) makes the dynamic loader allocate the
            // plug-in's thread-local storage for that thread: once per thread,
            // by glibc's design, not once per block.
            const auto isThreadStorage = isAllocation
                && std::any_of (verdict.through.begin(), verdict.through.end(),
                                [] (const auto& frame) { return frame.rfind ("__tls_get_addr", 0) == 0; });

            auto& sites = verdict.maker == hostingtest::Attributor::Maker::host ? hostCalls
                        : isThreadStorage ? threadStorage
                        : ! isAllocation && isFrameworkLock (verdict.function) ? frameworkLocks
                        : pluginCalls;
            auto& site = sites[std::string (call.name) + " in " + verdict.function];

            if (site.count++ == 0)
            {
                site.example = verdict.stack;
                site.firstSeen = run + ", block " + std::to_string (block);
            }

            if (&sites == &threadStorage)
                ++threadStorageByRun[run];
        }

        unrecorded += recorder.numDropped();
    }

    static std::string describe (const std::map<std::string, Site>& sites, bool withStacks)
    {
        std::string text;

        for (const auto& [name, site] : sites)
        {
            text += "  " + std::to_string (site.count) + " x " + name + " (first: " + site.firstSeen + ")\n";
            if (withStacks)
                text += site.example;
        }

        return text.empty() ? "  none\n" : text;
    }
};

//==============================================================================
// The host's automation: each parameter moves every third block, continuous
// ones up and down their whole range in eighths, switches leaving their
// default on every fourth move.
float automationValue (const juce::AudioProcessorParameter& parameter, int move)
{
    if (parameter.isBoolean() || parameter.getNumSteps() == 2)
    {
        const auto atDefault = parameter.getDefaultValue() >= 0.5f;
        return (move % 4 == 2) != atDefault ? 1.0f : 0.0f;
    }

    const auto phase = move % 16;
    return (float) (phase <= 8 ? phase : 16 - phase) / 8.0f;
}

// Twelve blocks of two tones with a little noise, then twelve of digital silence.
void fillInput (juce::AudioBuffer<float>& buffer, int block, double rate, std::uint64_t position)
{
    if ((block / 12) % 2 == 1)
    {
        buffer.clear();
        return;
    }

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto n = position + (std::uint64_t) i;
            const auto t = (double) n / rate;
            const auto noise = (float) ((n * 2654435761u + (std::uint64_t) channel * 40503u) % 1000u) / 1000.0f - 0.5f;
            samples[i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 55.0 * channel) * t)
                       + 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 2750.0 * t)
                       + 0.01f * noise;
        }
    }
}

// The first sample that is neither zero nor a normal number, or an empty string.
std::string findBadSample (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto kind = std::fpclassify (buffer.getSample (channel, i));

            if (kind != FP_NORMAL && kind != FP_ZERO)
                return "channel " + std::to_string (channel) + ", sample " + std::to_string (i) + ": "
                       + (kind == FP_NAN ? "NaN" : kind == FP_INFINITE ? "Inf" : "subnormal");
        }
    }

    return {};
}

struct RunSettings
{
    double rate;
    int blockSize;
    bool ultraMode;

    std::string name() const
    {
        return std::to_string ((int) rate) + " Hz, blocks of " + std::to_string (blockSize) + ", Ultra Mode "
               + (ultraMode ? "on" : "off");
    }
};

constexpr int blocksPerRun = 96;

class RealtimeHosting : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        bundle = loadBundle (GetParam());
        ASSERT_NE (bundle.description, nullptr) << "the " << GetParam() << " bundle was not found";
        ASSERT_TRUE (bundle.binary.existsAsFile()) << bundle.binary.getFullPathName();
        attributor = std::make_unique<hostingtest::Attributor> (bundle.binary);
        ASSERT_TRUE (attributor->hasPluginSymbols()) << "no symbol table in " << bundle.binary.getFullPathName();
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance (double rate, int blockSize)
    {
        juce::String error;
        auto instance = bundle.format->createInstanceFromDescription (*bundle.description, rate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;

        if (instance != nullptr)
        {
            juce::AudioProcessor::BusesLayout stereo;
            stereo.inputBuses.add (juce::AudioChannelSet::stereo());
            stereo.outputBuses.add (juce::AudioChannelSet::stereo());
            EXPECT_TRUE (instance->setBusesLayout (stereo));
            instance->prepareToPlay (rate, blockSize);
        }

        return instance;
    }

    // A preset as the host keeps one: the state of another instance with other
    // settings; for VST3 as a .vstpreset.
    struct Preset
    {
        juce::MemoryBlock data;
        bool isVstPreset = false;
    };

    struct VstPreset : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            if (toLoad != nullptr)
                loaded = client.setPreset (*toLoad);
            else
                saved = client.getPreset();

            isVst3 = true;
        }

        const juce::MemoryBlock* toLoad = nullptr;
        juce::MemoryBlock saved;
        bool isVst3 = false, loaded = false;
    };

    Preset makePreset (bool ultraMode)
    {
        Preset preset;
        auto other = createInstance (48000.0, 512);

        if (other == nullptr)
            return preset;

        juce::MemoryBlock defaults;
        other->getStateInformation (defaults);

        const std::pair<const char*, float> settings[] = {
            { "Drive Type", 1.0f }, { "Drive", 0.8f }, { "Low Mids Gain", 0.9f }, { "Dry Mix", 0.7f },
            { "LM Switch", 1.0f }, { "Ultra Mode", ultraMode ? 1.0f : 0.0f },
        };

        for (const auto& [name, value] : settings)
            if (auto* parameter = parameterNamed (*other, name))
                parameter->setValue (value);

        // The host hands the values over with the next block.
        juce::AudioBuffer<float> silence (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 2; ++block)
        {
            silence.clear();
            other->processBlock (silence, midi);
        }

        juce::MemoryBlock state;
        other->getStateInformation (state);
        EXPECT_NE (state, defaults) << "the preset would hold the default settings";

        VstPreset visitor;
        other->getExtensions (visitor);
        preset.isVstPreset = visitor.isVst3;
        preset.data = visitor.isVst3 ? visitor.saved : state;
        return preset;
    }

    static void loadPreset (juce::AudioPluginInstance& instance, const Preset& preset)
    {
        if (! preset.isVstPreset)
        {
            instance.setStateInformation (preset.data.getData(), (int) preset.data.getSize());
            return;
        }

        VstPreset loader;
        loader.toLoad = &preset.data;
        instance.getExtensions (loader);
        EXPECT_TRUE (loader.loaded);
    }

    // One run of blocks on an audio thread of its own. The message thread keeps
    // running meanwhile; between two blocks, while the audio thread waits, it
    // loads the preset after a third of the run and restores the state saved
    // at its start after two thirds.
    void run (juce::AudioPluginInstance& instance, const RunSettings& settings, const Preset& preset)
    {
        const auto runName = settings.name();
        SCOPED_TRACE (runName);

        if (auto* ultra = parameterNamed (instance, "Ultra Mode"))
            ultra->setValueNotifyingHost (settings.ultraMode ? 1.0f : 0.0f);

        juce::MemoryBlock savedState;
        instance.getStateInformation (savedState);

        std::vector<juce::AudioProcessorParameter*> automated;
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (1024) != "Ultra Mode")
                automated.push_back (parameter);

        enum Request { none, loadThePreset, restoreTheState };
        std::atomic<Request> request { none };
        std::atomic<bool> finished { false };
        std::string badOutput;

        std::thread audioThread ([&]
        {
            juce::AudioBuffer<float> buffer (2, settings.blockSize);
            juce::MidiBuffer midi;
            hostingtest::CallRecorder recorder (512);
            std::vector<int> moves (automated.size(), 0);
            std::uint64_t position = 0;

            for (int block = 0; block < blocksPerRun; ++block)
            {
                if (block == blocksPerRun / 3 || block == 2 * blocksPerRun / 3)
                {
                    request = block == blocksPerRun / 3 ? loadThePreset : restoreTheState;
                    while (request.load() != none)
                        std::this_thread::yield();
                }

                for (size_t p = 0; p < automated.size(); ++p)
                    if ((block + (int) p) % 3 == 0)
                        automated[p]->setValue (automationValue (*automated[p], moves[p]++));

                fillInput (buffer, block, settings.rate, position);
                position += (std::uint64_t) settings.blockSize;
                recorder.clear();

                {
                    const hostingtest::CallRecorder::Scope recording (recorder);
                    const testsupport::ScopedAllocationCounter allocations;
                    const testsupport::ScopedBlockingCallCounter blockingCalls;
                    instance.processBlock (buffer, midi);
                }

                tally.add (*attributor, recorder, runName, block);

                if (badOutput.empty())
                    if (const auto bad = findBadSample (buffer); ! bad.empty())
                        badOutput = "block " + std::to_string (block) + ", " + bad;
            }

            finished = true;
        });

        while (! finished)
        {
            if (const auto what = request.load(); what != none)
            {
                if (what == loadThePreset)
                    loadPreset (instance, preset);
                else
                    instance.setStateInformation (savedState.getData(), (int) savedState.getSize());

                request = none;
            }

            runMessageLoop (1);
        }

        audioThread.join();
        EXPECT_EQ (badOutput, "");
    }

    Bundle bundle;
    std::unique_ptr<hostingtest::Attributor> attributor;
    Tally tally;
};

TEST_P (RealtimeHosting, ProcessBlockNeitherAllocatesNorWaits)
{
    const Preset presets[] = { makePreset (false), makePreset (true) };
    auto instance = createInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    // A host prepares again when its rate or block size changes; Ultra Mode
    // changes by automation.
    for (auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (auto blockSize : { 1, 7, 64, 512, 4096 })
        {
            instance->releaseResources();
            instance->prepareToPlay (rate, blockSize);

            for (auto ultraMode : { false, true })
                run (*instance, { rate, blockSize, ultraMode }, presets[ultraMode ? 1 : 0]);
        }
    }

    std::cout << "Inside processBlock of the " << GetParam() << " plug-in, calls made\n"
              << "by the plug-in:\n" << Tally::describe (tally.pluginCalls, true)
              << "by JUCE's locks by design:\n" << Tally::describe (tally.frameworkLocks, false)
              << "by the dynamic loader for thread-local storage:\n" << Tally::describe (tally.threadStorage, true)
              << "by the host:\n" << Tally::describe (tally.hostCalls, false);

    EXPECT_TRUE (tally.pluginCalls.empty()) << Tally::describe (tally.pluginCalls, true);
    EXPECT_EQ (tally.unrecorded, 0) << "calls counted but not recorded: give the recorder more room";

    // Each run has an audio thread of its own.
    for (const auto& [run, count] : tally.threadStorageByRun)
        EXPECT_LE (count, 1) << run;
}

// The zeros above prove something only if the counters and the attribution
// see the calls made inside the plug-in's binary: its getStateInformation
// allocates and takes the processor's state lock.
TEST_P (RealtimeHosting, CountersSeeCallsMadeInsideThePlugin)
{
    auto instance = createInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    hostingtest::CallRecorder recorder (8192);
    juce::MemoryBlock state;

    {
        const hostingtest::CallRecorder::Scope recording (recorder);
        const testsupport::ScopedAllocationCounter allocations;
        const testsupport::ScopedBlockingCallCounter blockingCalls;
        instance->getStateInformation (state);
    }

    ASSERT_EQ (recorder.numDropped(), 0);
    int allocations = 0, stateLocks = 0;

    for (const auto& call : recorder)
    {
        const auto verdict = attributor->attribute (call);

        if (verdict.maker != hostingtest::Attributor::Maker::plugin)
            continue;

        if (std::strcmp (call.name, "allocation") == 0)
            ++allocations;
        else if (verdict.function.find ("GuipluginAudioProcessor::getStateInformation(") != std::string::npos)
            ++stateLocks;
    }

    EXPECT_GT (allocations, 0);
    EXPECT_GT (stateLocks, 0);
}

INSTANTIATE_TEST_SUITE_P (Bundles, RealtimeHosting, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return info.param; });
} // namespace
