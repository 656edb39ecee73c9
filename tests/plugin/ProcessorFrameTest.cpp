// The processor's frame: its answers to the host, its buses, its 25 parameters
// and what its construction does to the file system.

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using duna::GuipluginAudioProcessor;

namespace
{
namespace fs = std::filesystem;

// Expected facts of one parameter. Switch rows carry a range of 0 to 1 in steps of 1, but the
// table test compares the range only for the other rows; for switches it checks the type and the
// default.
struct ParameterRow
{
    const char* id;
    const char* name;
    bool isBool;
    float start, end, step, defaultValue;
};

// The whole table, in the order the host sees the parameters.
const ParameterRow parameterTable[] = {
    { "intrimKnob",    "Input Adj",           false, -12.0f,   12.0f,    0.1f,    0.0f },
    { "outtrimKnob",   "Output Adj",          false, -12.0f,   12.0f,    0.1f,    0.0f },
    { "drymixKnob",    "Dry Mix",             false,   0.0f,  100.0f,    0.001f,  100.0f },
    { "driveKnob",     "Drive",               false,   0.1f,    1.0f,    0.0001f, 0.1524f },
    { "driveTypeKnob", "Drive Type",          false,   0.0f,    3.0f,    1.0f,    0.0f },
    { "lpKnob",        "Low Pass",            false, 8000.0f, 20000.0f,  0.1f,    20000.0f },
    { "hpKnob",        "High Pass Filter",    false,  20.0f,  100.0f,    0.1f,    20.0f },
    { "LFFreqKnob",    "Low Shelf Freq",      false,   0.0f,    3.0f,    1.0f,    1.0f },
    { "HFFreqKnob",    "High Shelf Freq",     false,   0.0f,    3.0f,    1.0f,    2.0f },
    { "LFKnob",        "Low Shelf Filter",    false, -16.0f,   16.0f,    0.001f,  0.0f },
    { "HFKnob",        "High Shelf Filter",   false, -16.0f,   16.0f,    0.001f,  0.0f },
    { "LMKnob",        "Low Mids Gain",       false, -10.0f,   10.0f,    0.001f,  0.0f },
    { "HMKnob",        "High Mids Gain",      false, -10.0f,   10.0f,    0.001f,  0.0f },
    { "LMQKnob",       "Low Mids Bandwidth",  false,   0.1f,    1.0f,    0.001f,  0.55f },
    { "HMQKnob",       "High Mids Bandwidth", false,   0.1f,    1.0f,    0.001f,  0.1f },
    { "LMFreqKnob",    "Low Mids Freq",       false,   0.0f,    4.0f,    1.0f,    1.0f },
    { "HMFreqKnob",    "High Mids Freq",      false,   0.0f,    4.0f,    1.0f,    2.0f },
    { "ultraButton",   "Ultra Mode",          true,    0.0f,    1.0f,    1.0f,    0.0f },
    { "powerButton",   "Power Switch",        true,    0.0f,    1.0f,    1.0f,    1.0f },
    { "DriveButton",   "Drive On/Off",        true,    0.0f,    1.0f,    1.0f,    1.0f },
    { "LPHPButton",    "LP/HP OnOff",         true,    0.0f,    1.0f,    1.0f,    0.0f },
    { "HFButton",      "HF Switch",           true,    0.0f,    1.0f,    1.0f,    1.0f },
    { "LFButton",      "LF Switch",           true,    0.0f,    1.0f,    1.0f,    1.0f },
    { "HMButton",      "HM Switch",           true,    0.0f,    1.0f,    1.0f,    1.0f },
    { "LMButton",      "LM Switch",           true,    0.0f,    1.0f,    1.0f,    1.0f },
};

// Searches the host's list by ID and throws when nothing matches, so a mistyped ID fails the test
// instead of handing back a null pointer. The reference belongs to the processor and must not
// outlive it.
juce::RangedAudioParameter& parameterById (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == id)
                return *ranged;

    throw std::runtime_error ("no parameter " + id.toStdString());
}
} // namespace

TEST (ProcessorFrame, ParametersMatchTheTableInHostOrder)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    auto& tree = processor.getValueTreeState();
    const auto& parameters = processor.getParameters();

    EXPECT_EQ (tree.state.getType().toString(), "DUNA");
    // Fatal on a mismatch, because the loop below indexes the table by parameter position and a
    // longer host list would read past the table's end.
    ASSERT_EQ (parameters.size(), (int) std::size (parameterTable));

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& row = parameterTable[index];
        SCOPED_TRACE (row.id);

        auto* parameter = parameters[index];
        // The index is how a host addresses a parameter, so inserting or moving a row shifts the
        // ones after it.
        EXPECT_EQ (parameter->getParameterIndex(), index);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // The lines below dereference this pointer, so a failed cast has to end the test here.
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        // The length limit is far above the longest name, so the full name is compared and not a
        // shortened one.
        EXPECT_EQ (ranged->getName (1024), row.name);
        // The label, which a host may show as a unit, holds the ID here.
        EXPECT_EQ (ranged->getLabel(), row.id);
        EXPECT_EQ (ranged->getVersionHint(), 0);
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (ranged->isAutomatable());

        if (row.isBool)
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);
            EXPECT_TRUE (ranged->isBoolean());
        }
        else
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
            const auto& range = ranged->getNormalisableRange();
            EXPECT_FLOAT_EQ (range.start, row.start);
            EXPECT_FLOAT_EQ (range.end, row.end);
            EXPECT_FLOAT_EQ (range.interval, row.step);
            // A skew of 1 means the normalised value maps to the plain one in a straight line. On
            // the drive range 0.5 gives 0.1 + 0.5 * 0.9 = 0.55, and the step test below counts on
            // that.
            EXPECT_EQ (range.skew, 1.0f);
            EXPECT_FALSE (range.symmetricSkew);
        }

        // The default, as the parameter reports it, as its current value, and as
        // the raw value the audio thread reads.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getValue()), row.defaultValue);
        // This is the atomic that holds the plain value, not the normalised one, so it is compared
        // with the default without conversion.
        auto* raw = tree.getRawParameterValue (row.id);
        ASSERT_NE (raw, nullptr);
        EXPECT_FLOAT_EQ (raw->load(), row.defaultValue);
    }
}

// Follows a value the way a host sends it: normalised, then scaled to the range, then snapped to
// the nearest step. For the drive type 0.55 * 3 = 1.65 has to be read back as 2, so code that uses
// the value as an index sees a whole number.
TEST (ProcessorFrame, HostValuesBetweenStepsLandOnWholeSteps)
{
    struct Case
    {
        const char* id;
        float normalised;
        float expectedPlain;
    };

    const Case cases[] = {
        { "driveTypeKnob", 0.10f, 0.0f },   // 0.3 of 3 steps
        { "driveTypeKnob", 0.40f, 1.0f },   // 1.2
        { "driveTypeKnob", 0.55f, 2.0f },   // 1.65
        { "driveTypeKnob", 0.99f, 3.0f },
        { "LMFreqKnob",    0.37f, 1.0f },   // 1.48 of 4 steps
        { "HMFreqKnob",    0.88f, 4.0f },   // 3.52
        { "LFFreqKnob",    0.20f, 1.0f },   // 0.6
        { "drymixKnob",    0.1234567f, 12.346f },
        { "driveKnob",     0.5f, 0.55f },
        { "driveKnob",     0.123456f, 0.2111f }, // 0.1 + 0.1111104
        { "lpKnob",        0.33333f, 12000.0f }, // 11999.96
        { "intrimKnob",    0.51f, 0.2f },   // 0.24 dB
        { "ultraButton",   0.49f, 0.0f },
        { "ultraButton",   0.51f, 1.0f },
        { "powerButton",   0.2f, 0.0f },
    };

    // One processor serves all cases. Each case sets an absolute value, so nothing depends on what
    // the case before it left behind.
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();

    auto& processor = *processorOwner;
    auto& tree = processor.getValueTreeState();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.normalised));
        auto& parameter = parameterById (processor, c.id);
        // Updates the raw value before it returns, so the load below already sees the snapped
        // result without a message loop.
        parameter.setValueNotifyingHost (c.normalised);

        const auto plain = tree.getRawParameterValue (c.id)->load();
        // The tolerance grows with the value, since floats get coarser: 0.00001 up to 1, and 0.12
        // at 12000.
        EXPECT_NEAR (plain, c.expectedPlain, 1.0e-5f * juce::jmax (1.0f, std::abs (c.expectedPlain)));

        // A whole number of steps from the start of the range, to float precision.
        const auto& range = parameter.getNormalisableRange();
        // Catches a value that is close to the expected one but off the grid. Unsnapped, 11999.96
        // Hz would be 39999.6 steps of 0.1 above 8000, which is 0.4 away from a whole number and
        // far outside the tolerance.
        const auto steps = (plain - range.start) / range.interval;
        EXPECT_NEAR (steps, std::round (steps), 1.0e-2f);
    }
}

TEST (ProcessorFrame, AnswersToTheHost)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;

    EXPECT_EQ (processor.getName(), "DUNA");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // The host is offered no bypass parameter, even though the table has a "powerButton" switch.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Out of range on purpose: with one program the index must stay at 0.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // The rename has to be ignored, so index 0 still answers with an empty name below, as do the
    // indices that do not exist, including -1.
    processor.changeProgramName (0, "Renamed");
    for (int index : { 0, 1, 5, -1 })
        EXPECT_TRUE (processor.getProgramName (index).isEmpty()) << index;

    // The framework's default short names: the name itself.
    auto& drive = parameterById (processor, "driveKnob");
    EXPECT_EQ (drive.getName (1024), "Drive");
    EXPECT_EQ (drive.getName (3), "Dri");

    // The caller owns the editor. It is declared after the processor and so destroyed before it,
    // which matters because an editor keeps a reference to its processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), &processor);
}

TEST (ProcessorFrame, DefaultBusesAreOneStereoInputAndOutput)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;

    // Both counts are fatal checks, because getBus returns null for a bus that does not exist and
    // the lines below use its result directly.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
}

// Accepting a layout takes more than equal channel counts. Two discrete channels into stereo are
// refused although both sides have two, and so are matching sets such as quad to quad, because
// only mono and stereo pairs are wanted.
TEST (ProcessorFrame, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        Set input, output;
        bool accepted;
    };

    const Case cases[] = {
        { "mono -> mono",         Set::mono(),          Set::mono(),          true },
        { "stereo -> stereo",     Set::stereo(),        Set::stereo(),        true },
        { "mono -> stereo",       Set::mono(),          Set::stereo(),        false },
        { "stereo -> mono",       Set::stereo(),        Set::mono(),          false },
        { "disabled -> stereo",   Set::disabled(),      Set::stereo(),        false },
        { "disabled -> mono",     Set::disabled(),      Set::mono(),          false },
        { "stereo -> disabled",   Set::stereo(),        Set::disabled(),      false },
        { "disabled -> disabled", Set::disabled(),      Set::disabled(),      false },
        { "LCR -> LCR",           Set::createLCR(),     Set::createLCR(),     false },
        { "quad -> quad",         Set::quadraphonic(),  Set::quadraphonic(),  false },
        { "5.1 -> 5.1",           Set::create5point1(), Set::create5point1(), false },
        { "2 discrete -> stereo", Set::discreteChannels (2), Set::stereo(),   false },
    };

    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();

    // The check only asks about a layout and does not apply it, so the same processor can answer
    // for all rows.
    auto& processor = *processorOwner;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }

    // A layout without any bus at all has no output set to accept.
    EXPECT_FALSE (processor.checkBusesLayoutSupported ({}));
}

// Calls processBlock without prepareToPlay, as a host might. The processor has no sample rate or
// block size to work with yet, so the audio has to pass through untouched.
TEST (ProcessorFrame, UnpreparedProcessBlockLeavesTheBufferBitIdentical)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
        auto& processor = *processorOwner;

        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            // The processor starts out in stereo, so the mono round must switch the layout before
            // it hands over a buffer with one channel.
            ASSERT_TRUE (processor.setBusesLayout (mono));
        }

        // Values that any processing would disturb: loud, denormal, NaN, infinite.
        juce::AudioBuffer<float> buffer (channels, 512);
        // A fixed seed gives the same noise on each run, spread from -2 to 2 and so partly beyond
        // full scale.
        juce::Random random (7);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, random.nextFloat() * 4.0f - 2.0f);

        // Below the smallest normal float, about 1.2e-38, so arithmetic with flush-to-zero
        // switched on would turn it into 0 and show up in the comparison.
        buffer.setSample (0, 3, 1.0e-40f);
        buffer.setSample (0, 4, std::numeric_limits<float>::quiet_NaN());
        buffer.setSample (0, 5, -std::numeric_limits<float>::infinity());

        // The copy has its own storage, so it keeps the input while processBlock works on the
        // buffer in place.
        juce::AudioBuffer<float> original (buffer);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        // Compares bytes, not floats: a NaN is unequal to itself and would fail even if untouched,
        // while -0 and 0 would count as equal.
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch),
                                    sizeof (float) * (size_t) buffer.getNumSamples()), 0);
    }
}

namespace
{
// Gives each test a HOME of its own inside the runner's temporary HOME, with a
// Documents folder of a chosen mode, and snapshots the places a construction
// must leave alone.
class ConstructionFootprint : public ::testing::Test
{
protected:
    // Runs before each test of the fixture and changes HOME for the whole process, so code that
    // looks up the home folder afterwards gets the new one. HOME has to be set beforehand.
    void SetUp() override
    {
        // Stored as a string because the pointer from getenv may no longer be valid once setenv
        // has run.
        previousHome = std::getenv ("HOME");
        auto pattern = (fs::path (previousHome) / "home-XXXXXX").string();
        // Replaces the six X letters in the string itself and creates the folder, so the pattern
        // is the real path only after this call.
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        home = pattern;
        setenv ("HOME", home.c_str(), 1);

        // The password database knows the account's home whatever HOME says, which lets the test
        // notice writes that go around the variable.
        if (const auto* account = getpwuid (getuid()))
            realHome = account->pw_dir;
    }

    // Puts HOME back first, then clears up. Owner rights are added to Documents before the removal
    // because entries cannot be deleted from a folder without write permission, as mode 0555
    // leaves it. Errors are ignored, since Documents may not exist.
    void TearDown() override
    {
        setenv ("HOME", previousHome.c_str(), 1);
        std::error_code ignored;
        fs::permissions (documents(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all (home, ignored);
    }

    fs::path documents() const { return home / "Documents"; }

    // Returns names relative to the folder, so two snapshots can be compared as sets. The
    // error-code overloads do not throw: a folder that is missing or cannot be opened gives an
    // empty set, and an error on the way ends the walk with the names found so far.
    static std::set<std::string> listing (const fs::path& folder, bool recursive)
    {
        std::set<std::string> names;
        std::error_code error;

        if (recursive)
        {
            // Uses increment with an error code because the plain ++ would throw on a folder that
            // cannot be read.
            for (auto it = fs::recursive_directory_iterator (folder, error); ! error && it != fs::recursive_directory_iterator(); it.increment (error))
                names.insert (fs::relative (it->path(), folder).string());
        }
        else
        {
            for (auto it = fs::directory_iterator (folder, error); ! error && it != fs::directory_iterator(); it.increment (error))
                names.insert (it->path().filename().string());
        }

        return names;
    }

    std::string previousHome;
    fs::path home;
    fs::path realHome;
};
} // namespace

TEST_F (ConstructionFootprint, StaysInsideHomeAndKeepsTheDocumentsPermissions)
{
    // Clearing "read-only" through the framework would add write permission for
    // group and others on Linux; construction must leave every mode as it was.
    for (const auto mode : { 0700, 0755, 0750, 0555 })
    {
        SCOPED_TRACE (mode);
        std::error_code ignored;
        // The round before may have left Documents without write permission, so it is opened up
        // before it is removed. In the first round it does not exist yet and the error is ignored.
        fs::permissions (documents(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all (documents(), ignored);
        ASSERT_TRUE (fs::create_directory (documents()));
        // Set separately because the mode of a newly created folder is cut down by the umask,
        // while chmod applies the exact bits.
        ASSERT_EQ (chmod (documents().c_str(), (mode_t) mode), 0);

        // Taken after Documents was made, so that folder itself does not count as new later.
        const auto homeBefore = listing (home, true);
        const auto realHomeBefore = listing (realHome, false);
        const auto workingFolderBefore = listing (fs::current_path(), false);
        const bool realPresetsBefore = fs::exists (realHome / "Documents" / "MirelForge");

        // Fatal and placed before the construction: if the preset folder did not follow HOME, the
        // test stops before a processor could write somewhere else.
        ASSERT_EQ (GuipluginAudioProcessor::getPresetFolder().getFullPathName().toStdString(),
                   (documents() / "MirelForge" / "Presets" / "DUNA").string());

        // The reset belongs to the unique_ptr and deletes the processor at once, so the checks
        // below cover its destruction as well as its construction.
        std::make_unique<GuipluginAudioProcessor>().reset();

        struct stat info {};
        ASSERT_EQ (stat (documents().c_str(), &info), 0);
        // The mask drops the file-type bits that stat reports and keeps the permissions together
        // with the setuid, setgid and sticky bits.
        EXPECT_EQ (info.st_mode & 07777, (mode_t) mode);

        // Anything new in HOME belongs to the preset folder.
        for (const auto& entry : listing (home, true))
        {
            if (homeBefore.count (entry) == 0)
            {
                // With start position 0, rfind can only match at the beginning: it returns 0 if
                // the entry has this prefix and npos if not.
                EXPECT_EQ (entry.rfind ("Documents/MirelForge", 0), 0u) << entry;
            }
        }

        EXPECT_EQ (listing (realHome, false), realHomeBefore);
        // The listing above shows only the direct children of the real home, so a folder added
        // inside an existing Documents would escape it and needs this check.
        EXPECT_EQ (fs::exists (realHome / "Documents" / "MirelForge"), realPresetsBefore);
        EXPECT_EQ (listing (fs::current_path(), false), workingFolderBefore);
    }
}
