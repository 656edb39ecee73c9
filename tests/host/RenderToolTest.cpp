// duna-render, run as the built executable: its errors, its output formats,
// bypass, latency compensation, state files and the description.

#include "host/StandInHost.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include "support/AudioCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
struct RunResult
{
    int exitCode = -1;
    juce::String out, err;
};

// Runs duna-render with the given arguments; its working folder is `folder`.
RunResult runRender (const juce::File& folder, const juce::StringArray& arguments)
{
    const auto outFile = folder.getChildFile ("stdout.txt");
    const auto errFile = folder.getChildFile ("stderr.txt");

    std::vector<std::string> storage { DUNA_RENDER_PATH };
    for (const auto& argument : arguments)
        storage.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    RunResult result;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    folder.setAsCurrentWorkingDirectory();
    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, DUNA_RENDER_PATH, &actions, nullptr, argv.data(), environ);
    previous.setAsCurrentWorkingDirectory();
    posix_spawn_file_actions_destroy (&actions);

    if (spawned != 0)
        return result;

    int status = 0;
    waitpid (pid, &status, 0);
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    result.out = outFile.loadFileAsString();
    result.err = errFile.loadFileAsString();
    outFile.deleteFile();
    errFile.deleteFile();
    return result;
}

struct WavSpec
{
    double rate;
    int channels;
    int bits; // 32 means float
};

juce::AudioBuffer<float> testSignal (int channels, int samples, double rate)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (99);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * i / rate))
                                         + 0.05f * (random.nextFloat() - 0.5f));
    return buffer;
}

void writeWav (const juce::File& file, const WavSpec& spec, const juce::AudioBuffer<float>& buffer)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        file.createOutputStream().release(), spec.rate, (unsigned int) spec.channels, spec.bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

struct LoadedWav
{
    double rate = 0;
    int channels = 0;
    int bits = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> samples;
};

LoadedWav readWav (const juce::File& file)
{
    LoadedWav loaded;
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return loaded;

    loaded.rate = reader->sampleRate;
    loaded.channels = (int) reader->numChannels;
    loaded.bits = (int) reader->bitsPerSample;
    loaded.isFloat = reader->usesFloatingPointData;
    loaded.samples.setSize (loaded.channels, (int) reader->lengthInSamples);
    reader->read (&loaded.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return loaded;
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("render");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::Array<juce::File> filesInFolder() const
    {
        return folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    }

    juce::File folder;
};
} // namespace

TEST_F (RenderTool, BadInputGivesOneLineErrorAndNoOutput)
{
    writeWav (file ("in.wav"), { 48000.0, 2, 16 }, testSignal (2, 4800, 48000.0));
    writeWav (file ("three.wav"), { 48000.0, 3, 16 }, testSignal (3, 4800, 48000.0));
    file ("notes.wav").replaceWithText ("these are not samples\n");
    file ("empty.wav").create();
    file ("bogus.zpf").replaceWithText ("DUNA is not a blob");

    // A 32-bit integer WAV, which JUCE's writer could only give back as float.
    {
        juce::MemoryOutputStream wav;
        const int frames = 100, bytesPerFrame = 4;
        wav.write ("RIFF", 4);
        wav.writeInt (36 + frames * bytesPerFrame);
        wav.write ("WAVEfmt ", 8);
        wav.writeInt (16);
        wav.writeShort (1); // integer PCM
        wav.writeShort (1);
        wav.writeInt (48000);
        wav.writeInt (48000 * bytesPerFrame);
        wav.writeShort ((short) bytesPerFrame);
        wav.writeShort (32);
        wav.write ("data", 4);
        wav.writeInt (frames * bytesPerFrame);
        for (int i = 0; i < frames; ++i)
            wav.writeInt (i * 1000000);
        file ("int32.wav").replaceWithData (wav.getData(), wav.getDataSize());
    }

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* message;
    };

    const Case cases[] = {
        { "missing input",       { "--in", "absent.wav", "--out", "out.wav" },                    "no such file" },
        { "text as input",       { "--in", "notes.wav", "--out", "out.wav" },                     "not a WAV" },
        { "empty input",         { "--in", "empty.wav", "--out", "out.wav" },                     "not a WAV" },
        { "folder as input",     { "--in", ".", "--out", "out.wav" },                             "" },
        { "three channels",      { "--in", "three.wav", "--out", "out.wav" },                     "3 channels" },
        { "32-bit integer",      { "--in", "int32.wav", "--out", "out.wav" },                     "32-bit integer" },
        { "unknown parameter",   { "--in", "in.wav", "--out", "out.wav", "--set", "volumeKnob=1" }, "unknown parameter ID 'volumeKnob'" },
        { "above range",         { "--in", "in.wav", "--out", "out.wav", "--set", "driveKnob=1.5" }, "out of range" },
        { "below range",         { "--in", "in.wav", "--out", "out.wav", "--set", "intrimKnob=-12.1" }, "out of range" },
        { "not a number",        { "--in", "in.wav", "--out", "out.wav", "--set", "LFKnob=loud" },  "not a number" },
        { "number with junk",    { "--in", "in.wav", "--out", "out.wav", "--set", "LFKnob=3dB" },   "not a number" },
        { "empty value",         { "--in", "in.wav", "--out", "out.wav", "--set", "LFKnob=" },      "not a number" },
        { "not finite",          { "--in", "in.wav", "--out", "out.wav", "--set", "LFKnob=nan" },   "not a number" },
        { "switch not 0 or 1",   { "--in", "in.wav", "--out", "out.wav", "--set", "ultraButton=0.5" }, "0 (off) or 1 (on)" },
        { "set without value",   { "--in", "in.wav", "--out", "out.wav", "--set", "driveKnob" },    "ID=VALUE" },
        { "block zero",          { "--in", "in.wav", "--out", "out.wav", "--block", "0" },          "block size" },
        { "block negative",      { "--in", "in.wav", "--out", "out.wav", "--block", "-64" },        "block size" },
        { "block not a number",  { "--in", "in.wav", "--out", "out.wav", "--block", "big" },        "block size" },
        { "block missing",       { "--in", "in.wav", "--out", "out.wav", "--block" },               "needs a value" },
        { "missing preset",      { "--in", "in.wav", "--out", "out.wav", "--preset", "absent.zpf" }, "cannot read preset" },
        { "preset not a blob",   { "--in", "in.wav", "--out", "out.wav", "--preset", "bogus.zpf" }, "not a DUNA state blob" },
        { "preset is audio",     { "--in", "in.wav", "--out", "out.wav", "--preset", "in.wav" },    "not a DUNA state blob" },
        { "no such out folder",  { "--in", "in.wav", "--out", "absent/out.wav" },                  "no such folder" },
        { "out is a folder",     { "--in", "in.wav", "--out", "." },                               "is a folder" },
        { "unknown option",      { "--in", "in.wav", "--out", "out.wav", "--loud" },                "unknown option" },
        { "nothing to do",       { "--in", "in.wav" },                                             "nothing to do" },
    };

    const auto before = filesInFolder();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // An existing output file survives a failed run untouched.
        file ("out.wav").replaceWithText ("previous render");
        const auto result = runRender (folder, c.arguments);

        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.out.isEmpty()) << result.out;
        EXPECT_TRUE (result.err.startsWith ("duna-render: error: ")) << result.err;
        EXPECT_TRUE (result.err.endsWithChar ('\n'));
        EXPECT_EQ (result.err.trimEnd().indexOfChar ('\n'), -1) << "more than one line: " << result.err;
        EXPECT_TRUE (result.err.contains (c.message)) << result.err;

        EXPECT_EQ (file ("out.wav").loadFileAsString(), "previous render");
        file ("out.wav").deleteFile();
        EXPECT_EQ (filesInFolder().size(), before.size()) << "a file was left behind";
    }
}

TEST_F (RenderTool, OutputKeepsRateChannelsSampleFormatAndLength)
{
    const WavSpec specs[] = { { 44100.0, 1, 16 }, { 48000.0, 2, 24 }, { 96000.0, 2, 32 }, { 44100.0, 2, 8 } };

    for (const auto& spec : specs)
    {
        SCOPED_TRACE (juce::String (spec.rate) + " Hz, " + juce::String (spec.channels) + " ch, " + juce::String (spec.bits) + " bit");
        // Long enough to be past the start-up fade (twelve host blocks) at the end.
        const auto length = (int) (spec.rate * 1.5) + 77;
        const auto tail = (int) (spec.rate * 0.5);
        writeWav (file ("in.wav"), spec, testSignal (spec.channels, length, spec.rate));
        const auto input = readWav (file ("in.wav"));

        // Block sizes that do not divide the length, and one longer than the
        // first preparation.
        for (const auto* block : { "300", "2048" })
        {
            const auto result = runRender (folder, { "--in", "in.wav", "--out", "out.wav", "--block", block });
            ASSERT_EQ (result.exitCode, 0) << result.err;
            EXPECT_TRUE (result.err.isEmpty()) << result.err;

            const auto output = readWav (file ("out.wav"));
            EXPECT_EQ (output.rate, spec.rate);
            EXPECT_EQ (output.channels, spec.channels);
            EXPECT_EQ (output.bits, spec.bits);
            EXPECT_EQ (output.isFloat, spec.bits == 32);
            ASSERT_EQ (output.samples.getNumSamples(), length);

            for (int ch = 0; ch < spec.channels; ++ch)
            {
                EXPECT_GT (output.samples.getRMSLevel (ch, length - tail, tail), 0.01f);
                for (int i = 0; i < length; ++i)
                    ASSERT_TRUE (std::isfinite (output.samples.getSample (ch, i)));
            }
        }

        // The host's bypass gives the input back sample for sample.
        const auto bypassed = runRender (folder, { "--in", "in.wav", "--out", "out.wav", "--bypass", "--block", "333" });
        ASSERT_EQ (bypassed.exitCode, 0) << bypassed.err;
        EXPECT_TRUE (testsupport::bitIdentical (readWav (file ("out.wav")).samples, input.samples));
    }
}

TEST_F (RenderTool, LatencyCompensationTrimsExactlyTheReportedLatency)
{
    const WavSpec spec { 48000.0, 2, 32 };
    const int length = 24000;
    writeWav (file ("in.wav"), spec, testSignal (2, length, spec.rate));

    for (const auto* ultra : { "0", "1" })
    {
        SCOPED_TRACE (juce::String ("ultraButton=") + ultra);
        const auto setting = juce::String ("ultraButton=") + ultra;

        ASSERT_EQ (runRender (folder, { "--in", "in.wav", "--out", "trimmed.wav", "--set", setting }).exitCode, 0);
        ASSERT_EQ (runRender (folder, { "--in", "in.wav", "--out", "raw.wav", "--set", setting, "--no-latency-compensation" }).exitCode, 0);

        duna::host::StandInHost host (spec.rate, 2);
        host.setParameter ("ultraButton", juce::String (ultra).getFloatValue());
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        host.process (block);
        const auto latency = host.getLatencySamples();
        ASSERT_GE (latency, 0);
        ASSERT_LT (latency, length / 2);

        const auto trimmed = readWav (file ("trimmed.wav")).samples;
        const auto raw = readWav (file ("raw.wav")).samples;
        ASSERT_EQ (trimmed.getNumSamples(), length);
        ASSERT_EQ (raw.getNumSamples(), length);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (trimmed.getReadPointer (ch), raw.getReadPointer (ch) + latency,
                                    sizeof (float) * (size_t) (length - latency)), 0)
                << "latency " << latency;
    }
}

TEST_F (RenderTool, SavedStateLoadsBackAsPreset)
{
    const auto first = runRender (folder, { "--set", "driveKnob=0.5", "--set", "LMFreqKnob=3", "--set", "powerButton=0",
                                            "--save-state", "a.zpf" });
    ASSERT_EQ (first.exitCode, 0) << first.err;

    const auto second = runRender (folder, { "--preset", "a.zpf", "--set", "HMKnob=-2.5", "--save-state", "b.zpf" });
    ASSERT_EQ (second.exitCode, 0) << second.err;

    juce::MemoryBlock blob;
    ASSERT_TRUE (file ("b.zpf").loadFileAsData (blob));
    duna::host::StandInHost host (48000.0, 2);
    host.setStateChunk (blob.getData(), (int) blob.getSize());

    const std::pair<const char*, float> expected[] = {
        { "driveKnob", 0.5f }, { "LMFreqKnob", 3.0f }, { "powerButton", 0.0f }, { "HMKnob", -2.5f }, { "LFKnob", 0.0f },
    };

    for (const auto& [id, value] : expected)
        for (auto* parameter : host.getProcessor().getParameters())
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
            {
                EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getValue()), value) << id;
            }
        }

    // With the power switch off the block passes unchanged, so the preset is
    // audibly in force: the render equals the input.
    writeWav (file ("in.wav"), { 44100.0, 1, 24 }, testSignal (1, 9000, 44100.0));
    ASSERT_EQ (runRender (folder, { "--in", "in.wav", "--out", "out.wav", "--preset", "b.zpf", "--no-latency-compensation" }).exitCode, 0);
    EXPECT_TRUE (testsupport::bitIdentical (readWav (file ("out.wav")).samples, readWav (file ("in.wav")).samples));
}

TEST_F (RenderTool, DemoClipRendersWithoutInput)
{
    const auto result = runRender (folder, { "--out", "demo.wav", "--set", "driveKnob=0.8" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto demo = readWav (file ("demo.wav"));
    EXPECT_EQ (demo.rate, 48000.0);
    EXPECT_EQ (demo.channels, 2);
    EXPECT_GT (demo.samples.getNumSamples(), 48000 * 3);
    EXPECT_LT (demo.samples.getNumSamples(), 48000 * 15);
    EXPECT_GT (demo.samples.getRMSLevel (0, 0, demo.samples.getNumSamples()), 0.01f);
    EXPECT_GT (demo.samples.getRMSLevel (1, 0, demo.samples.getNumSamples()), 0.01f);
}

TEST_F (RenderTool, LongInputsShowProgressShortOnesDoNot)
{
    writeWav (file ("short.wav"), { 44100.0, 1, 16 }, testSignal (1, 44100, 44100.0));
    writeWav (file ("long.wav"), { 44100.0, 1, 16 }, testSignal (1, 44100 * 25, 44100.0));

    const auto quiet = runRender (folder, { "--in", "short.wav", "--out", "out.wav" });
    ASSERT_EQ (quiet.exitCode, 0);
    EXPECT_TRUE (quiet.err.isEmpty()) << quiet.err;

    const auto loud = runRender (folder, { "--in", "long.wav", "--out", "out.wav", "--block", "4096" });
    ASSERT_EQ (loud.exitCode, 0) << loud.err;
    EXPECT_TRUE (loud.err.contains ("100%")) << loud.err;
    EXPECT_TRUE (loud.err.endsWithChar ('\n'));
}

TEST_F (RenderTool, DescribeListsTheParametersInHostOrder)
{
    const auto result = runRender (folder, { "--describe" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.out.contains ("name: DUNA"));
    EXPECT_TRUE (result.out.contains ("layouts: mono -> mono, stereo -> stereo"));

    juce::StringArray listedIds;
    for (const auto& line : juce::StringArray::fromLines (result.out))
    {
        auto tokens = juce::StringArray::fromTokens (line, false);
        tokens.removeEmptyStrings();
        if (tokens.size() > 2 && tokens[0].containsOnly ("0123456789"))
            listedIds.add (tokens[1]);
    }

    juce::StringArray expectedIds;
    for (const auto& p : duna::host::describePlugin().parameters)
        expectedIds.add (p.id);

    EXPECT_EQ (expectedIds.size(), 25);
    EXPECT_EQ (listedIds, expectedIds);
    EXPECT_TRUE (result.out.contains ("driveKnob      Drive                0.1 to 1         0.0001   0.1524"));
}

TEST_F (RenderTool, EveryParameterTakesBothEndsOfTheRangeItDescribes)
{
    const auto description = runRender (folder, { "--describe" });
    ASSERT_EQ (description.exitCode, 0) << description.err;

    // The ends exactly as the user reads them: "ID  Name  START to END  step  default".
    struct Range { juce::String id, start, end; };
    std::vector<Range> ranges;

    for (const auto& line : juce::StringArray::fromLines (description.out))
    {
        auto tokens = juce::StringArray::fromTokens (line, false);
        tokens.removeEmptyStrings();
        const auto to = tokens.indexOf ("to");

        if (tokens.size() > 2 && tokens[0].containsOnly ("0123456789") && to > 2)
            ranges.push_back ({ tokens[1], tokens[to - 1], tokens[to + 1] });
    }

    ASSERT_EQ (ranges.size(), 17u) << description.out;

    for (const auto atEnd : { false, true })
    {
        SCOPED_TRACE (atEnd ? "range ends" : "range starts");
        juce::StringArray arguments { "--save-state", "state.zpf" };

        for (const auto& range : ranges)
            arguments.addArray ({ "--set", range.id + "=" + (atEnd ? range.end : range.start) });

        const auto result = runRender (folder, arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        juce::MemoryBlock blob;
        ASSERT_TRUE (file ("state.zpf").loadFileAsData (blob));
        duna::host::StandInHost host (48000.0, 2);
        host.setStateChunk (blob.getData(), (int) blob.getSize());

        for (const auto& range : ranges)
            for (auto* parameter : host.getProcessor().getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
                    ranged != nullptr && ranged->getParameterID() == range.id)
                {
                    const auto& limits = ranged->getNormalisableRange();
                    EXPECT_EQ (ranged->convertFrom0to1 (ranged->getValue()), atEnd ? limits.end : limits.start) << range.id;
                }
    }
}

TEST_F (RenderTool, BypassedRenderComesOutOnTimeInBothUltraModes)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        const int length = (int) rate / 2;
        juce::AudioBuffer<float> impulse (2, length);
        impulse.clear();
        impulse.setSample (0, 1000, 0.5f);
        impulse.setSample (1, 1001, -0.25f);
        writeWav (file ("in.wav"), { rate, 2, 32 }, impulse);

        for (const auto* ultra : { "ultraButton=0", "ultraButton=1" })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + ultra);
            const auto result = runRender (folder, { "--in", "in.wav", "--out", "out.wav", "--bypass", "--set", ultra });
            ASSERT_EQ (result.exitCode, 0) << result.err;

            const auto output = readWav (file ("out.wav")).samples;
            ASSERT_EQ (output.getNumSamples(), length);
            EXPECT_TRUE (testsupport::bitIdentical (output, impulse));
        }
    }
}
