// duna-render: plays a WAV file (or a built-in demo clip) through the plug-in on
// the stand-in host and writes the result, or describes the plug-in.

#include "host/DemoClip.h"
#include "host/RenderFiles.h"
#include "host/StandInHost.h"
#include "io/SafeFile.h"
#include "plugin/ModelSelection.h"
#include "presets/StateBlobValidator.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace duna
{
namespace
{
using host::ParameterInfo;
using host::PluginDescription;
using host::StandInHost;

constexpr int defaultBlockSize = 512;
constexpr int maximumBlockSize = 1 << 20;

// Inputs at least this long get a progress bar.
constexpr double progressBarSeconds = 20.0;

using render::RenderError;
using safefile::PendingFile;

const char* const usage =
    "usage: duna-render [options]\n"
    "  --describe              print the plug-in's name, layouts and parameters, then exit\n"
    "  --in FILE               WAV file to render: mono or stereo, 8, 16 or 24-bit integer or\n"
    "                          32-bit float samples; default: a built-in 48 kHz stereo demo clip\n"
    "  --out FILE              WAV file to write: same rate, channels and sample format as the\n"
    "                          input (the demo clip is written as 24-bit)\n"
    "  --block N               host block size in samples (default 512)\n"
    "  --preset FILE           load a state blob (the content of a .zpf preset) first\n"
    "  --set ID=VALUE          set a parameter to a plain value, after any preset; repeatable\n"
    "  --bypass                render through the host's bypass\n"
    "  --save-state FILE       write the plug-in's state blob after rendering\n"
    "  --no-latency-compensation\n"
    "                          keep the reported latency at the start of the output\n"
    "                          (by default it is trimmed and the tail flushed, so the output\n"
    "                          is exactly as long as the input)\n"
    "  --help                  show this text\n";

struct Options
{
    bool help = false;
    bool describe = false;
    juce::File input, output, preset, saveState;
    int blockSize = defaultBlockSize;
    std::vector<std::pair<juce::String, juce::String>> settings;
    bool bypass = false;
    bool compensateLatency = true;
};

juce::File fileArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

int parseBlockSize (const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const auto value = std::strtoll (text.c_str(), &end, 10);

    if (text.empty() || *end != '\0' || errno == ERANGE || value < 1 || value > maximumBlockSize)
        throw RenderError ("block size must be a whole number from 1 to " + std::to_string (maximumBlockSize)
                           + ", not '" + text + "'");

    return (int) value;
}

Options parseArguments (int argc, char** argv)
{
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw RenderError (argument + " needs a value");
            return argv[++i];
        };

        if (argument == "--help" || argument == "-h")  options.help = true;
        else if (argument == "--describe")                  options.describe = true;
        else if (argument == "--in")                        options.input = fileArgument (value());
        else if (argument == "--out")                       options.output = fileArgument (value());
        else if (argument == "--block")                     options.blockSize = parseBlockSize (value());
        else if (argument == "--preset")                    options.preset = fileArgument (value());
        else if (argument == "--save-state")                options.saveState = fileArgument (value());
        else if (argument == "--bypass")                    options.bypass = true;
        else if (argument == "--no-latency-compensation")   options.compensateLatency = false;
        else if (argument == "--set")
        {
            const juce::String setting (value());

            if (! setting.containsChar ('='))
                throw RenderError ("--set takes ID=VALUE, not '" + setting.toStdString() + "'");

            options.settings.emplace_back (setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                           setting.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else
        {
            throw RenderError ("unknown option '" + argument + "' (see --help)");
        }
    }

    if (! options.help && ! options.describe && options.output == juce::File() && options.saveState == juce::File())
        throw RenderError ("nothing to do: give --out FILE, --save-state FILE or --describe (see --help)");

    return options;
}

std::string formatNumber (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", (double) value);
    return text;
}

void printDescription (const PluginDescription& description)
{
    std::printf ("name: %s\n", description.name.toRawUTF8());
    std::printf ("layouts: %s\n", description.supportedLayouts.joinIntoString (", ").toRawUTF8());
    std::printf ("midi: %s in, %s out\n", description.acceptsMidi ? "yes" : "no", description.producesMidi ? "yes" : "no");
    std::printf ("parameters: %d, in host order\n", (int) description.parameters.size());
    std::printf ("%3s  %-14s %-20s %-16s %-8s %s\n", "#", "id", "name", "range", "step", "default");

    int index = 1;
    for (const auto& p : description.parameters)
    {
        const auto range = p.isBoolean ? std::string ("off/on")
                                       : formatNumber (p.start) + " to " + formatNumber (p.end);
        const auto step = p.isBoolean ? std::string ("-") : formatNumber (p.step);
        const auto defaultText = p.isBoolean ? std::string (p.defaultValue >= 0.5f ? "on" : "off")
                                             : formatNumber (p.defaultValue);
        std::printf ("%3d  %-14s %-20s %-16s %-8s %s\n", index++, p.id.toRawUTF8(), p.name.toRawUTF8(),
                     range.c_str(), step.c_str(), defaultText.c_str());
    }
}

// The range ends are floats, as --describe prints them, and a typed value is
// meant as the parameter's float: the text 0.1 read as a double lies just above
// the float 0.1, so the comparison is made in float.
bool isWithinRange (double value, const ParameterInfo& info)
{
    if (std::abs (value) > (double) std::numeric_limits<float>::max())
        return false;

    const auto plain = (float) value;
    return plain >= info.start && plain <= info.end;
}

// A parameter stepped in whole units is a choice (drive type, frequency
// selectors): a value between two choices would be snapped silently.
void checkChoice (const ParameterInfo& info, double value, const std::string& valueText)
{
    if (info.isBoolean || info.step < 1.0f)
        return;

    const auto steps = (value - (double) info.start) / (double) info.step;

    if (steps != std::floor (steps))
        throw RenderError ("value for " + info.id.toStdString() + " must be one of the choices "
                           + formatNumber (info.start) + " to " + formatNumber (info.end) + " in steps of "
                           + formatNumber (info.step) + ", not " + valueText);
}

// Checks each --set against the described parameters and turns it into a
// plain value: unknown IDs, non-numbers and values outside the range are errors.
std::vector<std::pair<juce::String, float>> resolveSettings (const Options& options, const PluginDescription& description)
{
    std::vector<std::pair<juce::String, float>> resolved;

    for (const auto& [id, text] : options.settings)
    {
        const ParameterInfo* info = nullptr;
        for (const auto& p : description.parameters)
            if (p.id == id)
                info = &p;

        if (info == nullptr)
            throw RenderError ("unknown parameter ID '" + id.toStdString() + "' (--describe lists them)");

        const auto valueText = text.toStdString();
        errno = 0;
        char* end = nullptr;
        const auto value = std::strtod (valueText.c_str(), &end);

        // ERANGE also flags an underflow (1e-320), which is a number all the
        // same; an overflow gives infinity.
        if (valueText.empty() || *end != '\0' || ! std::isfinite (value))
            throw RenderError ("value for " + id.toStdString() + " is not a number: '" + valueText + "'");

        if (info->isBoolean)
        {
            if (value != 0.0 && value != 1.0)
                throw RenderError ("value for " + id.toStdString() + " must be 0 (off) or 1 (on), not " + valueText);
        }
        else if (! isWithinRange (value, *info))
        {
            throw RenderError ("value for " + id.toStdString() + " is out of range: " + valueText + " (range "
                               + formatNumber (info->start) + " to " + formatNumber (info->end) + ")");
        }

        checkChoice (*info, value, valueText);
        resolved.emplace_back (id, (float) value);
    }

    return resolved;
}

juce::MemoryBlock readPreset (const juce::File& file)
{
    const auto blob = render::readStateFile (file, StateBlobValidator::maximumSize);

    // The processor ignores a blob it cannot read; the renderer says so instead of
    // quietly rendering with the defaults. The blob starts with its root type
    // ("DUNA" and a terminating zero), and its structure is checked before the
    // tree reader, which trusts the counts it reads, sees it.
    static constexpr char rootType[] = "DUNA";
    const bool hasRootType = blob.getSize() > sizeof (rootType)
                          && std::memcmp (blob.getData(), rootType, sizeof (rootType)) == 0;

    if (! hasRootType
        || ! StateBlobValidator::isAcceptable (blob.getData(), blob.getSize())
        || ! juce::ValueTree::readFromData (blob.getData(), blob.getSize()).hasType ("DUNA"))
        throw RenderError ("'" + file.getFullPathName().toStdString() + "' is not a DUNA state blob");

    return blob;
}

// Where the samples come from: a WAV file or the demo clip.
struct Source
{
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 numSamples = 0;
    int bitsPerSample = 24;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> clip;

    void read (juce::AudioBuffer<float>& destination, juce::int64 start, int count)
    {
        if (reader != nullptr)
        {
            reader->read (&destination, 0, count, start, true, numChannels > 1);
            return;
        }

        for (int channel = 0; channel < numChannels; ++channel)
            destination.copyFrom (channel, 0, clip, channel, (int) start, count);
    }
};

Source openSource (const Options& options)
{
    Source source;

    if (options.input == juce::File())
    {
        source.clip = host::makeDemoClip();
        source.sampleRate = host::demoClipSampleRate;
        source.numChannels = source.clip.getNumChannels();
        source.numSamples = source.clip.getNumSamples();
        return source;
    }

    const auto path = options.input.getFullPathName().toStdString();

    // Before the WAV reader sees the header, which it trusts.
    const auto format = render::checkWavFile (options.input);

    auto stream = options.input.createInputStream();
    if (stream == nullptr)
        throw RenderError ("cannot read input file '" + path + "'");

    source.reader.reset (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    if (source.reader == nullptr)
    {
        // The reader refuses some WAV sample formats outright (64-bit float,
        // compressed encodings): name the format rather than the file type.
        const auto problem = format.code != 0 ? render::unsupportedSampleFormat (format) : std::string();

        if (! problem.empty())
            throw RenderError ("'" + path + "' " + problem);

        throw RenderError ("'" + path + "' is not a WAV audio file");
    }

    const auto& reader = *source.reader;

    if (reader.numChannels < 1 || reader.numChannels > 2)
        throw RenderError ("'" + path + "' has " + std::to_string (reader.numChannels)
                           + " channels; DUNA takes mono or stereo");

    if (! (reader.sampleRate > 0.0) || reader.lengthInSamples < 0)
        throw RenderError ("'" + path + "' is not a readable WAV audio file");

    const auto bits = (int) reader.bitsPerSample;
    const auto problem = render::unsupportedSampleFormat ({ reader.usesFloatingPointData ? 3 : 1, bits });

    if (! problem.empty())
        throw RenderError ("'" + path + "' " + problem);

    source.sampleRate = reader.sampleRate;
    source.numChannels = (int) reader.numChannels;
    source.numSamples = reader.lengthInSamples;
    source.bitsPerSample = bits;
    return source;
}

class ProgressBar
{
public:
    explicit ProgressBar (bool shouldShow) : show (shouldShow) {}
    ~ProgressBar() { finish(); }

    void update (double fraction)
    {
        const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
        if (! show || percent == lastPercent)
            return;

        lastPercent = percent;
        const auto filled = percent * width / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (width - filled), '.').c_str(), percent);
        std::fflush (stderr);
    }

    // Ends the bar's line so a following message starts on a line of its own.
    void finish()
    {
        if (show && lastPercent >= 0)
            std::fputc ('\n', stderr);
        show = false;
    }

private:
    static constexpr int width = 40;
    bool show;
    int lastPercent = -1;
};

std::unique_ptr<juce::AudioFormatWriter> createWriter (PendingFile& pending, const Source& source)
{
    std::unique_ptr<juce::OutputStream> stream;

    if (pending.isValid())
        stream = pending.getFile().createOutputStream();

    if (stream == nullptr)
        throw RenderError ("cannot write " + render::quoted (pending.getTarget()));

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), source.sampleRate, (unsigned int) source.numChannels, source.bitsPerSample, {}, 0));

    if (writer == nullptr)
        throw RenderError ("cannot write a WAV file at " + std::to_string ((int) source.sampleRate) + " Hz");

    stream.release(); // the writer owns it now
    return writer;
}

void render (StandInHost& host, Source& source, const Options& options, PendingFile& pending)
{
    auto writer = createWriter (pending, source);

    const auto blockSize = options.blockSize;
    const auto total = source.numSamples;
    juce::AudioBuffer<float> block (source.numChannels, blockSize);

    ProgressBar progress ((double) total >= progressBarSeconds * source.sampleRate);

    // The latency is known once the first block has been processed (a block
    // longer than the first preparation brings a new one). The plug-in's bypass
    // keeps the latency it reports, so a bypassed render is trimmed alike.
    const bool compensate = options.compensateLatency;
    juce::int64 toSkip = -1;
    juce::int64 consumed = 0, written = 0;

    while (written < total)
    {
        const auto fromInput = (int) juce::jmin ((juce::int64) blockSize, juce::jmax ((juce::int64) 0, total - consumed));
        block.clear();

        if (fromInput > 0)
            source.read (block, consumed, fromInput);

        consumed += blockSize;
        host.process (block);

        if (toSkip < 0)
            toSkip = compensate ? juce::jmax (0, host.getLatencySamples()) : 0;

        auto offset = 0;
        if (toSkip > 0)
        {
            offset = (int) juce::jmin ((juce::int64) blockSize, toSkip);
            toSkip -= offset;
        }

        const auto count = (int) juce::jmin ((juce::int64) (blockSize - offset), total - written);

        if (count > 0)
        {
            if (! writer->writeFromAudioSampleBuffer (block, offset, count))
                throw RenderError ("writing '" + options.output.getFullPathName().toStdString() + "' failed");

            written += count;
        }

        progress.update ((double) written / (double) total);
    }

    if (! writer->flush())
        throw RenderError ("writing '" + options.output.getFullPathName().toStdString() + "' failed");

    writer.reset();
    progress.finish();

    if (! pending.finish())
        throw RenderError ("writing '" + options.output.getFullPathName().toStdString() + "' failed");
}

std::string kilohertz (double rate)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", rate / 1000.0);
    return text;
}

// At a rate that no drive model covers, with Ultra Mode off, the drive stage
// runs no model: the render is what the plug-in gives in a host, but the
// colour the user asked for is missing from it.
void noteRateWithoutDriveModel (const StandInHost& host, const Options& options)
{
    // A switch is on when its value is not 0, as the processor reads it.
    const auto isOn = [&] (const char* id) { return host.getParameter (id).value_or (0.0f) != 0.0f; };

    if (options.bypass || ! isOn ("powerButton") || ! isOn ("DriveButton") || isOn ("ultraButton"))
        return;

    std::string covered;
    const auto count = std::size (familyRates);

    for (size_t i = 0; i < count; ++i)
    {
        if (host.getSampleRate() == familyRates[i].rate)
            return;

        covered += (i == 0 ? "" : i + 1 == count ? " and " : ", ") + kilohertz (familyRates[i].rate);
    }

    std::fprintf (stderr, "duna-render: note: no drive model covers %s kHz (they cover %s kHz); with Ultra Mode off, "
                          "the drive stage applies only its drive and make-up gains at this rate, with no colouration\n",
                  kilohertz (host.getSampleRate()).c_str(), covered.c_str());
}

void saveState (StandInHost& host, PendingFile& pending)
{
    host.flushPendingParameterChanges();
    const auto chunk = host.getStateChunk();

    if (! pending.write (chunk.getData(), chunk.getSize()) || ! pending.finish())
        throw RenderError ("cannot write " + render::quoted (pending.getTarget()));
}

void publish (PendingFile& pending)
{
    if (! pending.publish())
        throw RenderError ("cannot write " + render::quoted (pending.getTarget()));
}

int run (int argc, char** argv)
{
    const auto options = parseArguments (argc, argv);

    if (options.help)
    {
        std::fputs (usage, stdout);
        return 0;
    }

    const auto description = host::describePlugin();

    if (options.describe)
    {
        printDescription (description);
        return 0;
    }

    // Everything the user gave is checked before any output is started.
    const auto settings = resolveSettings (options, description);
    const auto preset = options.preset == juce::File() ? juce::MemoryBlock() : readPreset (options.preset);
    auto source = openSource (options);

    if (options.output != juce::File())
        render::checkOutputTarget (options.output, "output");

    if (options.saveState != juce::File())
        render::checkOutputTarget (options.saveState, "state file");

    StandInHost host (source.sampleRate, source.numChannels);

    if (preset.getSize() > 0)
        host.setStateChunk (preset.getData(), (int) preset.getSize());

    for (const auto& [id, value] : settings)
        host.setParameter (id, value);

    host.setBypassed (options.bypass);

    // Every output is written in full before any is put in place, so a failure
    // or an interruption leaves all targets as they were.
    render::removeOutputsOnSignals();
    std::unique_ptr<PendingFile> audioOut, stateOut;

    if (options.output != juce::File())
    {
        noteRateWithoutDriveModel (host, options);
        audioOut = std::make_unique<PendingFile> (options.output);
        render (host, source, options, *audioOut);
    }

    if (options.saveState != juce::File())
    {
        stateOut = std::make_unique<PendingFile> (options.saveState);
        saveState (host, *stateOut);
    }

    for (auto* pending : { audioOut.get(), stateOut.get() })
        if (pending != nullptr)
            publish (*pending);

    return 0;
}
} // namespace

} // namespace duna

using namespace duna;

int main (int argc, char** argv)
{
    // The processor's parameter tree runs a timer, which needs JUCE's message
    // manager; nothing here opens a window.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    try
    {
        return run (argc, argv);
    }
    catch (const RenderError& error)
    {
        std::fprintf (stderr, "duna-render: error: %s\n", error.what());
    }
    catch (const std::exception& error)
    {
        std::fprintf (stderr, "duna-render: error: %s\n", error.what());
    }

    return 1;
}
