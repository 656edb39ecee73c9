// Tells whether drive model files come to rest under digital silence, run exactly
// as the plug-in runs them (its kernels, its float32 arithmetic).
//
//   duna-model-rest [--rate HZ] FILE.json ...
//
// For each file, from the zero state and again after two seconds of program-like
// material, it feeds +0 samples one at a time and watches the network's whole
// state (every unit's h and c). It rests when the state repeats bit for bit
// after P <= 64 steps (P = 1: a fixed point) within one second of silence; from
// then on its output repeats with period P for as long as the silence lasts.
// One line per file and start; exit status 0 when every file rests from both.
#include "models/DriveModel.h"
#include "models/FixedPointShortcut.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace duna
{
namespace
{
    constexpr int maxPeriod = 64;
    constexpr int units = LstmLayer<1>::hiddenSize;

    struct State
    {
        float h[units];
        float c[units];

        bool operator== (const State& other) const noexcept { return std::memcmp (this, &other, sizeof (State)) == 0; }
    };

    State stateOf (const DriveModel& model) noexcept
    {
        State s;
        std::memcpy (s.h, model.network1.lstm.hiddenState, sizeof (s.h));
        std::memcpy (s.c, model.network1.lstm.cellState, sizeof (s.c));
        return s;
    }

    struct Rest
    {
        bool found = false;
        int period = 0;
        int atSample = 0;
    };

    // Feeds silence until the state repeats one of the last maxPeriod states.
    Rest silenceUntilRest (DriveModel& model, int maxSamples)
    {
        std::array<State, maxPeriod> recent {};
        const float zero = 0.0f;
        float out = 0.0f;

        for (int n = 0; n < maxSamples; ++n)
        {
            model.process (&zero, &out, 1);
            const auto now = stateOf (model);

            for (int p = 1; p <= std::min (n, maxPeriod); ++p)
                if (recent[(std::size_t) ((n - p) % maxPeriod)] == now)
                    return { true, p, n + 1 };

            recent[(std::size_t) (n % maxPeriod)] = now;
        }

        return {};
    }

    // Program-like material: noise bursts and tones from -40 to 0 dBFS, with
    // steps and decays, the same for every file.
    std::vector<float> material (int numSamples, double rate)
    {
        std::vector<float> x ((std::size_t) numSamples);
        std::uint32_t seed = 12345u;
        const auto noise = [&seed]
        {
            seed = seed * 1664525u + 1013904223u;
            return (float) ((double) (seed >> 8) / (double) (1u << 23) * 2.0 - 1.0);
        };

        for (int n = 0; n < numSamples; ++n)
        {
            const auto t = (double) n / rate;
            const auto section = (int) (t * 8.0);
            const auto level = std::pow (10.0, (-40.0 + 5.0 * (section % 9)) / 20.0);
            const auto decay = std::exp (-6.0 * std::fmod (t, 0.125));
            const auto tone = std::sin (2.0 * juce::MathConstants<double>::pi * (80.0 + 700.0 * section) * t);
            x[(size_t) n] = (float) (level * decay * (section % 2 == 0 ? tone : (double) noise()));
        }

        return x;
    }

    double rateFromName (const juce::File& file)
    {
        const auto family = file.getFileNameWithoutExtension().fromLastOccurrenceOf ("_", false, false);
        if (family == "44") return 44100.0;
        if (family == "88") return 88200.0;
        if (family == "96") return 96000.0;
        if (family == "192") return 176400.0;
        return 48000.0;
    }

    void report (const juce::String& name, const char* start, const Rest& rest)
    {
        if (rest.found)
            std::printf ("%s %s: rests, period %d, after %d samples\n", name.toRawUTF8(), start, rest.period, rest.atSample);
        else
            std::printf ("%s %s: does not rest within 1 s\n", name.toRawUTF8(), start);
    }
}

} // namespace duna

using namespace duna;

int main (int argc, char** argv)
{
    double rate = 0.0;
    std::vector<juce::File> files;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);

        if (arg == "--rate" && i + 1 < argc)
            rate = std::atof (argv[++i]);
        else if (arg == "--help" || arg == "-h")
        {
            std::puts ("usage: duna-model-rest [--rate HZ] FILE.json ...\n"
                       "  HZ: the rate that makes one second (default: from the file's name, TYPE_44 .. TYPE_192)");
            return 0;
        }
        else
            files.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (arg));
    }

    if (files.empty())
    {
        std::fputs ("duna-model-rest: no model file given (--help)\n", stderr);
        return 2;
    }

    // Every step is computed: the question is whether the network itself rests.
    duna::setFixedPointShortcutEnabled (false);
    bool allRest = true;

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
        {
            std::fprintf (stderr, "duna-model-rest: cannot read %s\n", file.getFullPathName().toRawUTF8());
            return 2;
        }

        DriveModel model;

        try
        {
            model.loadFromJson (bytes);
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "duna-model-rest: %s is not a model file: %s\n", file.getFullPathName().toRawUTF8(), e.what());
            return 2;
        }

        const auto oneSecond = rate > 0.0 ? rate : rateFromName (file);
        const auto maxSamples = (int) std::ceil (oneSecond);

        model.reset();
        const auto fromZero = silenceUntilRest (model, maxSamples);
        report (file.getFileName(), "from zero", fromZero);

        model.reset();
        auto x = material ((int) (2.0 * oneSecond), oneSecond);
        model.process (x.data(), x.data(), (int) x.size());
        const auto afterMaterial = silenceUntilRest (model, maxSamples);
        report (file.getFileName(), "after material", afterMaterial);

        allRest = allRest && fromZero.found && afterMaterial.found;
    }

    return allRest ? 0 : 1;
}
