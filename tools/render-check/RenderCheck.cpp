// duna-render-check: plays the demo clip through the plug-in on the stand-in
// host at a fixed table of settings (drive types, Ultra Mode, equaliser moves,
// rates, channel counts, block sizes, automation, non-finite input) and prints
// one line per setting: its name and a fingerprint of every output sample, the
// meter values and the reported latency after every block. Two builds that
// print the same lines sound the same to the last bit.
//
//   duna-render-check [--only NAME] [--dump FOLDER]
//
// --dump writes each setting's output as raw 32-bit float samples (channels
// one after the other), for measuring how far two builds differ.

#include "host/DemoClip.h"
#include "host/StandInHost.h"
#include "plugin/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace duna
{
namespace
{
using host::StandInHost;

// Besides parameter IDs, an event may name one of these host actions.
constexpr const char* bypassEvent = "host:bypass";  // value 0 or 1
constexpr const char* nanEvent = "input:nan";       // a NaN in the input at that sample
constexpr const char* infEvent = "input:inf";       // an infinity in the input at that sample

struct Event
{
    double seconds;
    const char* id;
    float value;
};

struct Scenario
{
    std::string name;
    double sampleRate = 48000.0;
    int numChannels = 2;
    int blockSize = 512;          // 0: seeded random sizes from 0 to 2500
    std::vector<Event> events;    // at 0 s: set after construction, before the first block
};

constexpr double clipSeconds = 4.0;

std::vector<Scenario> makeScenarios()
{
    std::vector<Scenario> list;
    const auto add = [&] (std::string name, double rate, int channels, int block, std::vector<Event> events)
    {
        list.push_back ({ std::move (name), rate, channels, block, std::move (events) });
    };

    add ("defaults-48k", 48000.0, 2, 512, {});

    for (int type = 0; type < 4; ++type)
    {
        const auto t = (float) type;
        const auto suffix = std::to_string (type);
        add ("type" + suffix + "-48k", 48000.0, 2, 512, { { 0, "driveTypeKnob", t }, { 0, "driveKnob", 0.8f } });
        add ("type" + suffix + "-ultra-44k", 44100.0, 2, 512,
             { { 0, "driveTypeKnob", t }, { 0, "driveKnob", 0.6f }, { 0, "ultraButton", 1 } });
        add ("type" + suffix + "-96k", 96000.0, 2, 1024, { { 0, "driveTypeKnob", t }, { 0, "driveKnob", 0.45f } });
    }

    add ("type1-ultra-96k", 96000.0, 2, 512, { { 0, "driveTypeKnob", 1 }, { 0, "ultraButton", 1 } });
    add ("type2-ultra-48k", 48000.0, 2, 256, { { 0, "driveTypeKnob", 2 }, { 0, "ultraButton", 1 }, { 0, "driveKnob", 1 } });
    add ("type0-88k", 88200.0, 2, 512, { { 0, "driveKnob", 0.7f } });
    add ("type3-192k", 192000.0, 2, 512, { { 0, "driveTypeKnob", 3 } });
    add ("type1-ultra-176k", 176400.0, 2, 512, { { 0, "driveTypeKnob", 1 }, { 0, "ultraButton", 1 } });
    add ("no-model-22k", 22050.0, 2, 512, { { 0, "driveKnob", 0.8f } });
    add ("no-model-ultra-22k", 22050.0, 2, 512, { { 0, "ultraButton", 1 } });

    const std::vector<Event> eqMoves {
        { 0, "LFKnob", 6.0f }, { 0, "LFFreqKnob", 0 }, { 0, "HFKnob", -4.0f }, { 0, "HFFreqKnob", 2 },
        { 0, "LMKnob", -5.0f }, { 0, "LMFreqKnob", 3 }, { 0, "LMQKnob", 0.8f },
        { 0, "HMKnob", 7.0f }, { 0, "HMFreqKnob", 4 }, { 0, "HMQKnob", 0.3f },
        { 0, "LPHPButton", 1 }, { 0, "lpKnob", 9000.0f }, { 0, "hpKnob", 80.0f },
    };
    const auto withEq = [&] (std::vector<Event> events)
    {
        events.insert (events.begin(), eqMoves.begin(), eqMoves.end());
        return events;
    };

    add ("eq-driveoff-44k", 44100.0, 2, 512, withEq ({ { 0, "DriveButton", 0 } }));
    add ("eq-type2-96k", 96000.0, 2, 512, withEq ({ { 0, "driveTypeKnob", 2 } }));
    add ("eq-ultra-48k", 48000.0, 2, 512, withEq ({ { 0, "ultraButton", 1 } }));
    add ("eq-switches-48k", 48000.0, 2, 512,
         withEq ({ { 0, "LFButton", 0 }, { 0, "HMButton", 0 }, { 0, "HFFreqKnob", 3 }, { 0, "LFFreqKnob", 3 } }));
    add ("eq-mono-44k", 44100.0, 1, 512, withEq ({}));
    add ("mix-trims-48k", 48000.0, 2, 512,
         { { 0, "drymixKnob", 35 }, { 0, "intrimKnob", 6 }, { 0, "outtrimKnob", -4.5f }, { 0, "driveKnob", 0.9f } });
    add ("driveoff-ultra-48k", 48000.0, 2, 512, { { 0, "DriveButton", 0 }, { 0, "ultraButton", 1 } });
    add ("power-off-ultra-48k", 48000.0, 2, 512, { { 0, "powerButton", 0 }, { 0, "ultraButton", 1 } });
    add ("bypass-ultra-48k", 48000.0, 2, 512, { { 0, "ultraButton", 1 }, { 0, bypassEvent, 1 } });
    add ("mono-ultra-48k", 48000.0, 1, 512, { { 0, "ultraButton", 1 }, { 0, "driveTypeKnob", 3 } });
    add ("blocks-random-ultra-eq-48k", 48000.0, 2, 0, withEq ({ { 0, "ultraButton", 1 } }));
    add ("blocks-random-44k", 44100.0, 2, 0, {});
    add ("blocks-4096-96k", 96000.0, 2, 4096, withEq ({ { 0, "ultraButton", 1 } }));
    add ("blocks-7-48k", 48000.0, 2, 7, withEq ({}));

    const std::vector<Event> automation {
        { 0.5, "driveTypeKnob", 2 }, { 0.9, "ultraButton", 1 }, { 1.3, "LFKnob", 8 }, { 1.45, "LFFreqKnob", 3 },
        { 1.6, "powerButton", 0 }, { 1.8, "powerButton", 1 }, { 2.0, "DriveButton", 0 }, { 2.2, "ultraButton", 0 },
        { 2.4, "HMFreqKnob", 1 }, { 2.5, "HMKnob", -6 }, { 2.6, "drymixKnob", 50 }, { 2.7, bypassEvent, 1 },
        { 2.9, bypassEvent, 0 }, { 3.0, "driveTypeKnob", 3 }, { 3.0, "ultraButton", 1 }, { 3.0, "DriveButton", 1 },
        { 3.3, "LPHPButton", 1 }, { 3.4, "hpKnob", 100 }, { 3.5, "HFFreqKnob", 0 }, { 3.6, "driveKnob", 1 },
    };
    add ("automation-48k", 48000.0, 2, 512, automation);
    add ("automation-mono-44k", 44100.0, 1, 333, automation);
    add ("automation-random-96k", 96000.0, 2, 0, automation);

    add ("nonfinite-48k", 48000.0, 2, 512,
         { { 1.0, nanEvent, 0 }, { 2.0, infEvent, 0 }, { 2.5, "ultraButton", 1 }, { 3.0, nanEvent, 0 } });
    add ("nonfinite-power-off-ultra-48k", 48000.0, 2, 512,
         { { 0, "ultraButton", 1 }, { 0, "powerButton", 0 }, { 1.0, nanEvent, 0 } });
    add ("nonfinite-bypass-ultra-48k", 48000.0, 2, 512,
         { { 0, "ultraButton", 1 }, { 0, bypassEvent, 1 }, { 1.0, nanEvent, 0 }, { 2.0, infEvent, 0 } });

    return list;
}

// 64-bit FNV-1a: enough to tell two runs apart, and the same on every machine.
struct Fingerprint
{
    std::uint64_t value = 14695981039346656037ull;

    void add (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }

    template <typename T>
    void add (T x) { add (&x, sizeof (x)); }
};

bool applyEvent (StandInHost& host, const Event& event, juce::AudioBuffer<float>& block, int offset)
{
    if (std::strcmp (event.id, bypassEvent) == 0)
    {
        host.setBypassed (event.value != 0.0f);
        return true;
    }

    if (std::strcmp (event.id, nanEvent) == 0 || std::strcmp (event.id, infEvent) == 0)
    {
        const auto bad = std::strcmp (event.id, nanEvent) == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                               : std::numeric_limits<float>::infinity();
        if (offset < block.getNumSamples())
            block.setSample (0, offset, bad);
        return true;
    }

    return host.setParameter (event.id, event.value);
}

std::uint64_t render (const Scenario& scenario, const juce::AudioBuffer<float>& clip, const juce::File& dumpFolder)
{
    StandInHost host (scenario.sampleRate, scenario.numChannels);
    auto& processor = host.getProcessorAs<GuipluginAudioProcessor>();

    // The same samples at every rate, the clip repeated where the rate asks for more.
    const auto total = (int) std::lround (clipSeconds * scenario.sampleRate);
    juce::AudioBuffer<float> output (scenario.numChannels, total);
    juce::Random sizes (4711);
    Fingerprint fingerprint;
    size_t nextEvent = 0;

    for (int start = 0; start < total;)
    {
        const auto size = juce::jmin (total - start, scenario.blockSize > 0 ? scenario.blockSize : sizes.nextInt (2501));
        juce::AudioBuffer<float> block (scenario.numChannels, size);

        for (int channel = 0; channel < scenario.numChannels; ++channel)
            for (int i = 0; i < size; ++i)
                block.setSample (channel, i, clip.getSample (channel, (start + i) % clip.getNumSamples()));

        // Events due before the block's end take effect at its start; input
        // events land at their own sample.
        while (nextEvent < scenario.events.size())
        {
            const auto& event = scenario.events[nextEvent];
            const auto at = (int) std::lround (event.seconds * scenario.sampleRate);

            if (at > start && at >= start + size)
                break;

            if (! applyEvent (host, event, block, juce::jmax (0, at - start)))
            {
                std::fprintf (stderr, "duna-render-check: unknown parameter '%s'\n", event.id);
                std::exit (1);
            }
            ++nextEvent;
        }

        host.process (block);

        for (int channel = 0; channel < scenario.numChannels; ++channel)
        {
            fingerprint.add (block.getReadPointer (channel), sizeof (float) * (size_t) size);
            output.copyFrom (channel, start, block, channel, 0, size);
        }

        fingerprint.add (processor.leftPeakLevel.load());
        fingerprint.add (processor.leftRmsLevel.load());
        fingerprint.add (processor.rightPeakLevel.load());
        fingerprint.add (processor.rightRmsLevel.load());
        fingerprint.add (host.getLatencySamples());

        // Size 0 blocks go through too; the loop still advances.
        start += juce::jmax (size, 0);
        if (size == 0)
            fingerprint.add (start);
    }

    if (dumpFolder != juce::File())
    {
        juce::FileOutputStream stream (dumpFolder.getChildFile (juce::String (scenario.name) + ".f32"));
        stream.truncate();
        for (int channel = 0; channel < scenario.numChannels; ++channel)
            stream.write (output.getReadPointer (channel), sizeof (float) * (size_t) total);
    }

    return fingerprint.value;
}
} // namespace

} // namespace duna

using namespace duna;

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    std::string only;
    juce::File dumpFolder;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--only")
            only = argv[i + 1];
        else if (option == "--dump")
            dumpFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);
        else
        {
            std::fprintf (stderr, "usage: duna-render-check [--only NAME] [--dump FOLDER]\n");
            return 2;
        }
    }

    if (dumpFolder != juce::File())
        dumpFolder.createDirectory();

    const auto clip = duna::host::makeDemoClip();

    for (const auto& scenario : makeScenarios())
        if (only.empty() || only == scenario.name)
            std::printf ("%-32s %016llx\n", scenario.name.c_str(),
                         (unsigned long long) render (scenario, clip, dumpFolder));

    return 0;
}
