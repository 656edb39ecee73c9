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
#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

using namespace duna;

// Runs the built duna-render as a child process in a temporary folder and judges it by exit code,
// output streams and the files it leaves. The fixture owns the folder; runRender starts the tool
// there, waits for it and collects its output, while the WAV helpers write inputs and read results
// back. Some tests also load saved states into an in-process host to compare parameter values or
// the latency. Counting the folder's entries before and after a run reveals forgotten temporary
// files, so the helpers must leave none of their own.
extern char** environ;

namespace
{
// Outcome of one run. An exitCode of -1 means that the process could not be started, and 128 plus
// the signal number that a signal ended it, as a shell reports it: SIGTERM, 15, gives 143.
struct RunResult
{
    int exitCode = -1;
    juce::String out, err;
};

// Runs duna-render with the given arguments; its working folder is `folder`.
// With limitFileSize, no file it writes may grow beyond 512 bytes, as on a
// full disk (writes fail with EFBIG; the signal that would end it is ignored).
RunResult runRender (const juce::File& folder, const juce::StringArray& arguments, bool limitFileSize = false)
{
    // The streams go to files instead of pipes, so a large output cannot block the child while the
    // parent waits. Both are deleted after reading, or they would count as files left behind by
    // the tool.
    const auto outFile = folder.getChildFile ("stdout.txt");
    const auto errFile = folder.getChildFile ("stderr.txt");

    std::vector<std::string> storage { DUNA_RENDER_PATH };

    // The argument after the script becomes $0 and the rest "$@", so exec starts the tool with its
    // own arguments. An ignored signal stays ignored and the limit stays in force across exec. The
    // limit also covers the redirected streams, so error messages have to stay short in such a
    // run.
    if (limitFileSize)
        storage = { "/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", DUNA_RENDER_PATH };

    for (const auto& argument : arguments)
        storage.push_back (argument.toStdString());

    // The pointers refer into storage, which must not grow or change from here until the spawn.
    // The list has to end with a null pointer.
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
    // The child inherits the parent's working folder at the moment of the spawn, so the parent
    // moves there and back. This is process-wide: two threads must not run it at once, and a
    // relative tool path would be looked up from the folder too.
    folder.setAsCurrentWorkingDirectory();
    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, storage[0].c_str(), &actions, nullptr, argv.data(), environ);
    previous.setAsCurrentWorkingDirectory();
    posix_spawn_file_actions_destroy (&actions);

    // posix_spawn returns its error number instead of setting errno; there is no child to wait
    // for, and exitCode keeps its -1.
    if (spawned != 0)
        return result;

    int status = 0;
    // Waiting also reaps the child, and the files are complete only once it has ended.
    waitpid (pid, &status, 0);
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    result.out = outFile.loadFileAsString();
    result.err = errFile.loadFileAsString();
    outFile.deleteFile();
    errFile.deleteFile();
    return result;
}

// Describes a file to be written: sample rate, channel count and sample format.
struct WavSpec
{
    double rate;
    int channels;
    int bits; // 32 means float
};

// A sine per channel plus a little noise. Channel 0 has 220 Hz and channel 1 has 330 Hz, so
// swapped channels would show. The fixed seed makes each run produce the same samples, and the
// peak stays below 0.43, far from clipping in integer formats.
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

// Returns void because the ASSERT macros need it; a failed one leaves only this helper, and the
// calling test goes on with the failure recorded. The header is completed when the writer is
// destroyed at the end.
void writeWav (const juce::File& file, const WavSpec& spec, const juce::AudioBuffer<float>& buffer)
{
    // An output stream on an existing file would append to it, leaving the old header in front.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        file.createOutputStream().release(), spec.rate, (unsigned int) spec.channels, spec.bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

// What readWav found. A file that cannot be decoded keeps the zeros and an empty buffer, so a test
// that checks rate or length fails there.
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
    // The reader takes over the released stream; the last argument has the stream deleted even
    // when no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return loaded;

    loaded.rate = reader->sampleRate;
    loaded.channels = (int) reader->numChannels;
    loaded.bits = (int) reader->bitsPerSample;
    loaded.isFloat = reader->usesFloatingPointData;
    loaded.samples.setSize (loaded.channels, (int) reader->lengthInSamples);
    // Integer formats are converted to float on reading, so files can be compared through buffers
    // whatever their bit depth.
    reader->read (&loaded.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return loaded;
}

// A stereo 48 kHz WAV of 100 frames of silence with the format chunk given:
// the format code (3 float, 6 A-law, 0xfffe extensible with subFormat) and the
// bits per sample. JUCE's writer makes none of these.
void writeHandMadeWav (const juce::File& file, int formatCode, int bits, int subFormat = 0)
{
    const int channels = 2, frames = 100;
    const int bytesPerFrame = channels * bits / 8;
    const bool extensible = formatCode == 0xfffe;
    // An extensible chunk adds a 2-byte length field and 22 bytes of extension to the plain 16.
    const int fmtLength = extensible ? 40 : 16;

    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header and counts "WAVE", the format chunk and the
    // data chunk. For A-law that is 4 + 24 + 8 + 200 = 236; for extensible 64-bit float it is 4 +
    // 48 + 8 + 1600 = 1660.
    wav.writeInt (4 + 8 + fmtLength + 8 + frames * bytesPerFrame);
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (fmtLength);
    wav.writeShort ((short) formatCode);
    wav.writeShort ((short) channels);
    wav.writeInt (48000);
    wav.writeInt (48000 * bytesPerFrame);
    wav.writeShort ((short) bytesPerFrame);
    wav.writeShort ((short) bits);

    if (extensible)
    {
        static constexpr juce::uint8 guidTail[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                    0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        // The 22 bytes are 2 for the valid bits, 4 for the speaker mask and 16 for the GUID, whose
        // first two bytes are the sub-format and whose other 14 are the fixed tail.
        wav.writeShort (22);
        wav.writeShort ((short) bits);
        wav.writeInt (3); // front left and right
        wav.writeShort ((short) subFormat);
        wav.write (guidTail, sizeof (guidTail));
    }

    wav.write ("data", 4);
    wav.writeInt (frames * bytesPerFrame);
    wav.writeRepeatedByte (0, (size_t) (frames * bytesPerFrame));
    file.replaceWithData (wav.getData(), wav.getDataSize());
}

// Gives each test its own empty folder, since GoogleTest builds a new fixture per test, and
// removes it even after a failure.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; the folder itself is made on the next line. If
        // that fails, the test body is not run.
        folder = juce::File::createTempFile ("render");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Lists the top level only, folders and hidden files included, so a temporary with a leading
    // dot is counted as well.
    juce::Array<juce::File> filesInFolder() const
    {
        return folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    }

    juce::File folder;
};
} // namespace

// Covers refused inputs, presets, settings and targets in one table. Each failure must give a
// single line on the error stream, print nothing on the standard output and leave the folder as it
// was.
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
        // 36 is the usual 44-byte header less the 8 bytes in front of the counted part; the audio
        // adds 400. These sizes are right, so only the sample format can be the reason for the
        // refusal.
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

    // Sample formats that JUCE's WAV reader refuses outright.
    writeHandMadeWav (file ("float64.wav"), 3, 64);
    writeHandMadeWav (file ("float64x.wav"), 0xfffe, 64, 3);
    writeHandMadeWav (file ("alaw.wav"), 6, 8);

    // Headers that claim more than the file holds: 10 MB of audio in a
    // 444-byte file, an RF64 size of 2^63 - 1, and a file cut off halfway.
    {
        juce::MemoryOutputStream wav;
        wav.write ("RIFF", 4);
        // The RIFF size is honest, 36 + 400, and the file has 444 bytes; only the data chunk's
        // size is a false claim.
        wav.writeInt (436);
        wav.write ("WAVEfmt ", 8);
        wav.writeInt (16);
        wav.writeShort (1);
        wav.writeShort (2);
        wav.writeInt (48000);
        wav.writeInt (48000 * 4);
        wav.writeShort (4);
        wav.writeShort (16);
        wav.write ("data", 4);
        wav.writeInt (10 * 1024 * 1024);
        wav.writeRepeatedByte (0, 400);
        file ("claims.wav").replaceWithData (wav.getData(), wav.getDataSize());

        juce::MemoryOutputStream rf64;
        rf64.write ("RF64", 4);
        // In RF64 a 32-bit size of -1, all bits set, refers the reader to the 64-bit sizes in the
        // ds64 chunk.
        rf64.writeInt (-1);
        rf64.write ("WAVEds64", 8);
        rf64.writeInt (28);
        rf64.writeInt64 (400);
        // The largest 64-bit value makes any sum of an offset and this size overflow, which a
        // simple comparison with the file's end might miss.
        rf64.writeInt64 (std::numeric_limits<juce::int64>::max());
        rf64.writeInt64 (0);
        rf64.writeInt (0);
        rf64.write ("fmt ", 4);
        rf64.writeInt (16);
        rf64.writeShort (1);
        rf64.writeShort (2);
        rf64.writeInt (48000);
        rf64.writeInt (48000 * 4);
        rf64.writeShort (4);
        rf64.writeShort (16);
        rf64.write ("data", 4);
        rf64.writeInt (-1);
        rf64.writeRepeatedByte (0, 400);
        file ("rf64.wav").replaceWithData (rf64.getData(), rf64.getDataSize());

        juce::MemoryBlock whole;
        file ("in.wav").loadFileAsData (whole);
        // The header survives and still announces the full 19200 bytes of audio, of which about
        // half are there.
        file ("cut.wav").replaceWithData (whole.getData(), whole.getSize() / 2);
    }

    // Opening a FIFO for reading blocks until somebody writes, so a tool that opened it without
    // checking its type would hang here instead of failing.
    ASSERT_EQ (mkfifo (file ("fifo.zpf").getFullPathName().toRawUTF8(), 0644), 0);
    file ("big.zpf").replaceWithData (juce::MemoryBlock (100000, true).getData(), 100000);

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
        { "64-bit float",        { "--in", "float64.wav", "--out", "out.wav" },                   "holds 64-bit float samples" },
        { "64-bit float, extensible header", { "--in", "float64x.wav", "--out", "out.wav" },      "holds 64-bit float samples" },
        { "A-law",               { "--in", "alaw.wav", "--out", "out.wav" },                      "WAV format code 6" },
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
        { "header claims more",  { "--in", "claims.wav", "--out", "out.wav" },                    "cut short" },
        { "RF64 size beyond end", { "--in", "rf64.wav", "--out", "out.wav" },                     "damaged" },
        { "cut off halfway",     { "--in", "cut.wav", "--out", "out.wav" },                       "cut short" },
        { "input is a FIFO",     { "--in", "fifo.zpf", "--out", "out.wav" },                      "not a regular file" },
        { "preset is a FIFO",    { "--in", "in.wav", "--out", "out.wav", "--preset", "fifo.zpf" }, "not a regular file" },
        { "preset is a device",  { "--in", "in.wav", "--out", "out.wav", "--preset", "/dev/zero" }, "not a regular file" },
        { "preset too large",    { "--in", "in.wav", "--out", "out.wav", "--preset", "big.zpf" },  "larger than any" },
        { "between two choices", { "--in", "in.wav", "--out", "out.wav", "--set", "driveTypeKnob=2.5" }, "one of the choices" },
        { "no such out folder",  { "--in", "in.wav", "--out", "absent/out.wav" },                  "no such folder" },
        { "out is a folder",     { "--in", "in.wav", "--out", "." },                               "is a folder" },
        { "unknown option",      { "--in", "in.wav", "--out", "out.wav", "--loud" },                "unknown option" },
        { "nothing to do",       { "--in", "in.wav" },                                             "nothing to do" },
    };

    // Counted after all inputs exist and without out.wav, which the loop creates and deletes again
    // for each case.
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
        // trimEnd removes the closing line break, so a break found after that means a second line.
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
        // The reference is the file read back, not the generated signal: storing it as 8, 16 or 24
        // bits rounds the samples, and a bypassed render can only match the rounded ones.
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
                // Only the last half second is measured, where the fade is over. The level check
                // rules out a render of the right length that is silent.
                EXPECT_GT (output.samples.getRMSLevel (ch, length - tail, tail), 0.01f);
                for (int i = 0; i < length; ++i)
                    ASSERT_TRUE (std::isfinite (output.samples.getSample (ch, i)));
            }
        }

        // The host's bypass gives the input back sample for sample.
        const auto bypassed = runRender (folder, { "--in", "in.wav", "--out", "out.wav", "--bypass", "--block", "333" });
        ASSERT_EQ (bypassed.exitCode, 0) << bypassed.err;
        // The default latency compensation is on, so this fails for a shift by a single sample as
        // well as for changed values.
        EXPECT_TRUE (testsupport::bitIdentical (readWav (file ("out.wav")).samples, input.samples));
    }
}

// A rate outside the models' coverage is not an error: the render succeeds at the input's rate and
// the error stream carries one note. The note is expected only when the settings would have used a
// model.
TEST_F (RenderTool, SaysSoWhenNoDriveModelCoversTheRate)
{
    struct Case
    {
        double rate;
        juce::StringArray extra;
        const char* note; // the rate as the note names it; nullptr: no note
    };

    const Case cases[] = {
        { 22050.0,  {},                                "22.05 kHz" },
        { 32000.0,  { "--set", "driveKnob=0.5" },      "32 kHz" },
        { 384000.0, {},                                "384 kHz" },
        { 44100.0,  {},                                nullptr },
        { 176400.0, {},                                nullptr },
        // Where the drive stage runs no model anyway, or runs the 192 kHz ones.
        { 32000.0,  { "--set", "ultraButton=1" },      nullptr },
        { 32000.0,  { "--set", "DriveButton=0" },      nullptr },
        { 32000.0,  { "--set", "powerButton=0" },      nullptr },
        { 32000.0,  { "--bypass" },                    nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz " + c.extra.joinIntoString (" "));
        // A twentieth of a second is enough, for instance 1600 samples at 32 kHz, since only the
        // messages and the rate are checked.
        writeWav (file ("in.wav"), { c.rate, 2, 24 }, testSignal (2, (int) (c.rate * 0.05), c.rate));

        juce::StringArray arguments { "--in", "in.wav", "--out", "out.wav" };
        arguments.addArray (c.extra);
        const auto result = runRender (folder, arguments);

        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (readWav (file ("out.wav")).rate, c.rate);

        if (c.note == nullptr)
        {
            // No note expected means complete silence on the error stream, not merely the absence
            // of this text.
            EXPECT_TRUE (result.err.isEmpty()) << result.err;
            continue;
        }

        // The prefix says note and not error, and the bracket right after the rate makes sure that
        // the whole rate is compared.
        EXPECT_TRUE (result.err.startsWith (juce::String ("duna-render: note: no drive model covers ") + c.note + " ("))
            << result.err;
        EXPECT_TRUE (result.err.contains ("44.1, 48, 88.2, 96, 176.4 and 192 kHz")) << result.err;
        EXPECT_TRUE (result.err.contains ("drive and make-up gains")) << result.err;
        EXPECT_EQ (result.err.trimEnd().indexOfChar ('\n'), -1) << "more than one line: " << result.err;
    }
}

// Renders the same input with and without compensation. With a latency of L, sample i of the
// trimmed file must equal sample i + L of the raw one, in both settings of ultraButton.
TEST_F (RenderTool, LatencyCompensationTrimsExactlyTheReportedLatency)
{
    // 32-bit float files keep the samples as rendered, so the two files can be compared bit for
    // bit.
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
        // The latency is asked for only after the parameter has been set and a block has gone
        // through the processor, so it is the figure for this setting.
        host.process (block);
        const auto latency = host.getLatencySamples();
        ASSERT_GE (latency, 0);
        // Leaves at least 12000 samples to compare and keeps the length given to memcmp positive.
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

// Saves a state, loads it as a preset with one more setting and saves again. The second file must
// hold the values of both runs, which shows that --set is applied on top of the preset and does
// not replace it. Neither run needs an input or an audio output.
TEST_F (RenderTool, SavedStateLoadsBackAsPreset)
{
    const auto first = runRender (folder, { "--set", "driveKnob=0.5", "--set", "LMFreqKnob=3", "--set", "powerButton=0",
                                            "--save-state", "a.zpf" });
    ASSERT_EQ (first.exitCode, 0) << first.err;

    const auto second = runRender (folder, { "--preset", "a.zpf", "--set", "HMKnob=-2.5", "--save-state", "b.zpf" });
    ASSERT_EQ (second.exitCode, 0) << second.err;

    juce::MemoryBlock blob;
    ASSERT_TRUE (file ("b.zpf").loadFileAsData (blob));
    // The blob is also loaded by a separate host, so the check does not rest on the tool reading
    // its own file.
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
                // getValue is normalised to 0..1; converting it back gives the units used on the
                // command line. LFKnob was not set in either run and must still read 0.
                EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getValue()), value) << id;
            }
        }

    // With the power switch off the block passes unchanged, so the preset is
    // audibly in force: the render equals the input.
    writeWav (file ("in.wav"), { 44100.0, 1, 24 }, testSignal (1, 9000, 44100.0));
    // Without compensation nothing is cut from the start, so sample n of the output faces sample n
    // of the input.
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
    // The length is only bounded, between 3 and 15 seconds, so the clip may be altered without
    // touching this test. The level is checked per channel to catch a silent side.
    EXPECT_GT (demo.samples.getNumSamples(), 48000 * 3);
    EXPECT_LT (demo.samples.getNumSamples(), 48000 * 15);
    EXPECT_GT (demo.samples.getRMSLevel (0, 0, demo.samples.getNumSamples()), 0.01f);
    EXPECT_GT (demo.samples.getRMSLevel (1, 0, demo.samples.getNumSamples()), 0.01f);
}

TEST_F (RenderTool, LongInputsShowProgressShortOnesDoNot)
{
    writeWav (file ("short.wav"), { 44100.0, 1, 16 }, testSignal (1, 44100, 44100.0));
    // One second must stay quiet and 25 seconds must report. The limit lies somewhere between and
    // is not pinned here.
    writeWav (file ("long.wav"), { 44100.0, 1, 16 }, testSignal (1, 44100 * 25, 44100.0));

    const auto quiet = runRender (folder, { "--in", "short.wav", "--out", "out.wav" });
    ASSERT_EQ (quiet.exitCode, 0);
    EXPECT_TRUE (quiet.err.isEmpty()) << quiet.err;

    const auto loud = runRender (folder, { "--in", "long.wav", "--out", "out.wav", "--block", "4096" });
    ASSERT_EQ (loud.exitCode, 0) << loud.err;
    EXPECT_TRUE (loud.err.contains ("100%")) << loud.err;
    // A progress line must be closed at the end, or the shell prompt would continue on it.
    EXPECT_TRUE (loud.err.endsWithChar ('\n'));
}

// Reads the printed table back and compares its IDs, in order, with the description obtained
// in-process. A reordered, missing or extra row fails.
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
        // The columns are padded with runs of spaces, which yield empty tokens. Without this,
        // tokens[1] would not be the ID.
        tokens.removeEmptyStrings();
        // A parameter row starts with its number; headings and the name and layout lines do not,
        // and are skipped.
        if (tokens.size() > 2 && tokens[0].containsOnly ("0123456789"))
            listedIds.add (tokens[1]);
    }

    juce::StringArray expectedIds;
    for (const auto& p : duna::host::describePlugin().parameters)
        expectedIds.add (p.id);

    EXPECT_EQ (expectedIds.size(), 25);
    EXPECT_EQ (listedIds, expectedIds);
    // Pins one complete row including its padding, so a change to a column's width or to the
    // number format has to be repeated here.
    EXPECT_TRUE (result.out.contains ("driveKnob      Drive                0.1 to 1         0.0001   0.1524"));
}

// Feeds the printed range ends back to --set as text. An end rounded outwards when printed would
// be refused as out of range, and one rounded inwards would miss the limit in the exact comparison
// below.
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
        // A name may have several words, so the range has no fixed column and is located by the
        // word between its ends. A row without it yields -1 and is left out by the test on the
        // index.
        const auto to = tokens.indexOf ("to");

        if (tokens.size() > 2 && tokens[0].containsOnly ("0123456789") && to > 2)
            ranges.push_back ({ tokens[1], tokens[to - 1], tokens[to + 1] });
    }

    // Guards the parsing: with fewer rows recognised, the loops below would check less and still
    // pass.
    ASSERT_EQ (ranges.size(), 17u) << description.out;

    for (const auto atEnd : { false, true })
    {
        SCOPED_TRACE (atEnd ? "range ends" : "range starts");
        juce::StringArray arguments { "--save-state", "state.zpf" };

        // All ranges are set in a single run, so the saved state has to hold all the ends at the
        // same time.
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
                    // An exact comparison on purpose: the described end must be the limit itself
                    // and not a value close to it.
                    EXPECT_EQ (ranged->convertFrom0to1 (ranged->getValue()), atEnd ? limits.end : limits.start) << range.id;
                }
    }
}

// Sends one impulse per channel through the host's bypass. The render must equal the input in both
// ultra modes, so a delay that is not fully compensated shows as a moved impulse.
TEST_F (RenderTool, BypassedRenderComesOutOnTimeInBothUltraModes)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        const int length = (int) rate / 2;
        juce::AudioBuffer<float> impulse (2, length);
        impulse.clear();
        // Place, size and sign differ between the channels, so a swap or a shift by one sample
        // cannot go unnoticed. Both values are exact in floating point and survive the 32-bit file
        // unchanged.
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

// The targets of --out and --save-state: only regular files the user may write
// are replaced, and only once every output has been written in full.
TEST_F (RenderTool, OutputsReplaceOnlyWritableRegularFilesAndOnlyWhenAllAreWritten)
{
    writeWav (file ("in.wav"), { 48000.0, 2, 16 }, testSignal (2, 4800, 48000.0));
    writeWav (file ("tiny.wav"), { 48000.0, 1, 16 }, testSignal (1, 20, 48000.0));

    const auto readOnly = file ("readonly.wav");
    readOnly.replaceWithText ("keep me");
    // Replacing a file by renaming another over it needs write permission on the folder only. The
    // mode alone would therefore not protect this file; the tool has to look at it.
    ASSERT_EQ (chmod (readOnly.getFullPathName().toRawUTF8(), 0444), 0);
    file ("real.wav").replaceWithText ("link target");
    // The link's target is relative, so it is resolved from the folder that holds the link.
    ASSERT_EQ (symlink ("real.wav", file ("link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (mkfifo (file ("fifo.wav").getFullPathName().toRawUTF8(), 0644), 0);

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* message;
    };

    const Case cases[] = {
        { "read-only file",    { "--in", "in.wav", "--out", "readonly.wav" },                    "read-only" },
        { "symlink",           { "--in", "in.wav", "--out", "link.wav" },                        "not a regular file" },
        { "FIFO",              { "--in", "in.wav", "--out", "fifo.wav" },                        "not a regular file" },
        { "read-only state",   { "--in", "in.wav", "--out", "out.wav", "--save-state", "readonly.wav" }, "read-only" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = runRender (folder, c.arguments);
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.err.contains (c.message)) << result.err;
    }

    struct stat info {};
    EXPECT_EQ (readOnly.loadFileAsString(), "keep me");
    ASSERT_EQ (stat (readOnly.getFullPathName().toRawUTF8(), &info), 0);
    // The mode is compared as well as the text, because a replaced file could carry the same
    // content with new permissions.
    EXPECT_EQ (info.st_mode & 0777, 0444u);
    // The link must still be a link and its target unchanged: neither replacing the link nor
    // writing through it is accepted.
    EXPECT_TRUE (file ("link.wav").isSymbolicLink());
    EXPECT_EQ (file ("real.wav").loadFileAsString(), "link target");
    // lstat examines the entry itself without following or opening it, so it cannot block on the
    // FIFO.
    ASSERT_EQ (lstat (file ("fifo.wav").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    // In the last case the audio target was fine and only the state target was refused; even so no
    // audio file may appear.
    EXPECT_FALSE (file ("out.wav").exists());

    // A full disk while the state is written (the audio, 84 bytes, fits): the
    // run fails and neither target changes, nor does a temporary stay.
    file ("out.wav").replaceWithText ("previous render");
    file ("state.zpf").replaceWithText ("previous state");
    const auto before = filesInFolder().size();
    // 20 mono 16-bit samples take 40 bytes after a 44-byte header, within the 512-byte limit,
    // whereas the state has more than 1000 bytes. The failure therefore comes at the second
    // output, when the first could already be complete.
    const auto full = runRender (folder, { "--in", "tiny.wav", "--out", "out.wav", "--save-state", "state.zpf" }, true);
    EXPECT_EQ (full.exitCode, 1);
    EXPECT_TRUE (full.err.contains ("cannot write")) << full.err;
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "previous render");
    EXPECT_EQ (file ("state.zpf").loadFileAsString(), "previous state");
    EXPECT_EQ (filesInFolder().size(), before) << "a temporary file stays behind";

    // Without the limit both are replaced; a tiny value below the range of
    // a float is still a number.
    const auto ok = runRender (folder, { "--in", "tiny.wav", "--out", "out.wav", "--save-state", "state.zpf",
                                         "--set", "intrimKnob=1e-320" });
    EXPECT_EQ (ok.exitCode, 0) << ok.err;
    EXPECT_EQ (readWav (file ("out.wav")).samples.getNumSamples(), 20);
    // Also confirms the premise of the limited run above: a state is larger than 512 bytes.
    EXPECT_GT (file ("state.zpf").getSize(), 1000);
}

// An interrupted render leaves neither its output nor a temporary file.
TEST_F (RenderTool, InterruptedRenderLeavesNothingBehind)
{
    // A minute at 96 kHz, rendered in blocks of 32, means 180000 blocks. The run has to last long
    // enough for the signal to arrive in the middle of it.
    writeWav (file ("long.wav"), { 96000.0, 2, 24 }, testSignal (2, 96000 * 60, 96000.0));

    for (auto signalNumber : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signalNumber);
        const auto before = filesInFolder().size();

        // Started by hand, since runRender returns only after the tool has ended and would leave
        // no moment to interrupt it.
        std::vector<std::string> storage { DUNA_RENDER_PATH, "--in", "long.wav", "--out", "out.wav",
                                           "--set", "ultraButton=1", "--block", "32" };
        std::vector<char*> argv;
        for (auto& text : storage)
            argv.push_back (text.data());
        argv.push_back (nullptr);

        const auto previous = juce::File::getCurrentWorkingDirectory();
        folder.setAsCurrentWorkingDirectory();
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init (&quiet);
        // Discarding the error stream keeps progress output out of the test log and, unlike
        // runRender's files, adds no entry to the folder being counted.
        posix_spawn_file_actions_addopen (&quiet, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const auto spawned = posix_spawn (&pid, DUNA_RENDER_PATH, &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&quiet);
        previous.setAsCurrentWorkingDirectory();
        ASSERT_EQ (spawned, 0);

        // Wait until the temporary output exists, then interrupt.
        for (int i = 0; i < 2000 && filesInFolder().size() == before; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        EXPECT_GT (filesInFolder().size(), before) << "the render wrote nothing to interrupt";
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        // The number cannot belong to another process yet, even if the tool has just ended,
        // because a child keeps it until waitpid has collected it.
        kill (pid, signalNumber);

        int status = 0;
        waitpid (pid, &status, 0);
        // The tool must die from the signal itself and not exit with a code of its own, so that a
        // calling shell or script sees an interruption. The cleanup checked below has to happen
        // before that.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << status;
        EXPECT_FALSE (file ("out.wav").exists());
        EXPECT_EQ (filesInFolder().size(), before) << "a file was left behind";
    }
}
