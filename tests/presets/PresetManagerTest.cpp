/*
 * Exercises saving and loading presets through the processor's preset manager, on real files in
 * the folder that folder() returns. A test constructs a processor, sets knobs or root properties,
 * puts a ScriptedDialog in place where a file may be asked for, and calls savePreset or
 * loadPreset. It then compares file bytes with the processor's state and checks the current name,
 * the modified flag and the files left behind. Constructing a processor already writes
 * Default.zpf, so the file counts include it. The dialog has to exist before the call that may use
 * it.
 */
#include "support/PresetTestSupport.h"

#include "presets/ProcessorPresetManager.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace duna;

using duna::test::PresetTest;
using duna::test::ScriptedDialog;

using PresetManager = PresetTest;

TEST_F (PresetManager, FirstConstructionCreatesTheFolderAndDefaultLaterOnesLeaveItAlone)
{
    ASSERT_FALSE (folder().exists());

    const auto defaultPreset = folder().getChildFile ("Default.zpf");
    {
        auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
        auto& processor = *processorOwner;
        EXPECT_TRUE (folder().isDirectory());
        ASSERT_TRUE (defaultPreset.existsAsFile());
        EXPECT_EQ (contentsOf (defaultPreset), stateOf (processor));
        EXPECT_EQ (currentName (processor), "Default");
        EXPECT_FALSE (isModified (processor));
    }

    ASSERT_TRUE (defaultPreset.replaceWithText ("changed by the user"));
    const auto changed = contentsOf (defaultPreset);

    // A second construction must leave the user's edited default preset alone.
    const auto second = std::make_unique<GuipluginAudioProcessor>();
    EXPECT_EQ (contentsOf (defaultPreset), changed);
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (PresetManager, SaveDialogProposesAFreeNameInThePresetFolder)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    auto& manager = processor.getPresetManager();

    ScriptedDialog dialog;
    manager.savePreset (nullptr, {});
    // The proposed name is taken by hand between the two calls, so the second proposal has to move
    // on to "New Preset(2).zpf".
    folder().getChildFile ("New Preset.zpf").create();
    manager.savePreset (nullptr, {});

    ASSERT_EQ (dialog.requests.size(), 2u);
    EXPECT_EQ (dialog.requests[0].mode, PresetFileDialogRequest::Mode::save);
    EXPECT_EQ (dialog.requests[0].title, "Choose output file location...");
    EXPECT_EQ (dialog.requests[0].filePattern, "*.zpf");
    EXPECT_EQ (dialog.requests[0].initialFile, folder().getChildFile ("New Preset.zpf"));
    EXPECT_EQ (dialog.requests[1].initialFile, folder().getChildFile ("New Preset(2).zpf"));
}

TEST_F (PresetManager, SaveOverAnExistingPresetLeavesExactlyTheNewState)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    const auto target = folder().getChildFile ("Lead.zpf");
    // The old content is 5000 zero bytes. If the state is shorter, a save that wrote over the
    // start without cutting the file would leave a tail, and the byte comparison below would fail.
    ASSERT_TRUE (target.replaceWithData (juce::MemoryBlock (5000, true).getData(), 5000));

    setPlain (processor, "outtrimKnob", 3.0f);
    processor.getValueTreeState().state.setProperty ("Preset_Has_Been_Modified", true, nullptr);

    ScriptedDialog dialog (target);
    EXPECT_TRUE (processor.getPresetManager().savePreset (nullptr, {}));

    // The state is taken after the save, so the file must already hold the new name and the
    // lowered flag, not the values from before.
    EXPECT_EQ (contentsOf (target), stateOf (processor));
    EXPECT_EQ (currentName (processor), "Lead");
    EXPECT_FALSE (isModified (processor));

    auto readerOwner = std::make_unique<GuipluginAudioProcessor>();

    auto& reader = *readerOwner;
    reader.getPresetManager().loadPreset (target);
    EXPECT_EQ (plain (reader, "outtrimKnob"), 3.0f);
    EXPECT_EQ (currentName (reader), "Lead");
    EXPECT_FALSE (isModified (reader));

    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFiles), 2)
        << "no temporary file stays behind";
}

// Two instances (or a double click) saving one name at once: every version of
// the file that anyone sees is one whole blob, and every save succeeds.
TEST_F (PresetManager, ConcurrentSavesOfOneNameEachPublishOneWholeBlob)
{
    auto firstOwner = std::make_unique<GuipluginAudioProcessor>();
    auto secondOwner = std::make_unique<GuipluginAudioProcessor>();
    // A different knob value gives the second instance a different blob. With equal blobs, a
    // mixture of both writers would go unnoticed.
    setPlain (*secondOwner, "outtrimKnob", 5.0f);
    const auto target = folder().getChildFile ("Shared.zpf");

    // Each writer's blob, as its save writes it.
    std::vector<juce::MemoryBlock> blobs;
    // One save from each instance before the threads start records the exact bytes to expect, and
    // leaves the target in place so that the reader finds a file from its first look.
    for (auto* p : { firstOwner.get(), secondOwner.get() })
    {
        ASSERT_TRUE (p->getPresetManager().savePreset (nullptr, target));
        blobs.push_back (contentsOf (target));
    }
    ASSERT_NE (blobs[0], blobs[1]);

    constexpr int savesEach = 1000;
    // running counts the writers still at work and ends the reader's loop at 0. badSizes needs no
    // lock, as the main thread alone touches it.
    std::atomic<int> failedSaves { 0 }, running { 2 }, reads { 0 };
    std::vector<size_t> badSizes;

    auto writer = [&] (GuipluginAudioProcessor& p)
    {
        for (int i = 0; i < savesEach; ++i)
            if (! p.getPresetManager().savePreset (nullptr, target))
                ++failedSaves;
        --running;
    };

    std::thread first (writer, std::ref (*firstOwner));
    std::thread second (writer, std::ref (*secondOwner));

    // The main thread reads without pause while the writers replace the file. A half-written or
    // mixed file matches neither blob, and its size is kept for the failure message.
    while (running > 0)
    {
        const auto seen = contentsOf (target);
        ++reads;

        if (seen != blobs[0] && seen != blobs[1])
            badSizes.push_back (seen.getSize());
    }

    // running reaches 0 slightly before the threads end, and destroying a thread that is still
    // joinable terminates the program. For the same reason no ASSERT, which would return early,
    // stands between the start of the threads and this point.
    first.join();
    second.join();

    EXPECT_EQ (failedSaves.load(), 0);
    EXPECT_TRUE (badSizes.empty()) << badSizes.size() << " torn versions, the first " << (badSizes.empty() ? 0 : badSizes.front()) << " bytes";
    // Guards against an empty proof: with hardly any reads during the saves, finding no torn
    // version would mean little.
    EXPECT_GT (reads.load(), 10);
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFiles, "*"), 2) << "a temporary file stays behind";
}

// The file system allows names of up to 255 bytes; so does saving.
TEST_F (PresetManager, NamesUpToTheFileSystemsLimitCanBeSaved)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();

    // The extension adds 4 bytes, so 251 gives the full 255. Near that limit a temporary file
    // named after the target plus a suffix would no longer fit, even though the target does.
    for (int length : { 200, 247, 250, 251 })
    {
        SCOPED_TRACE (length);
        const auto target = folder().getChildFile (juce::String::repeatedString ("n", length) + ".zpf");
        EXPECT_TRUE (processorOwner->getPresetManager().savePreset (nullptr, target));
        EXPECT_EQ (contentsOf (target), stateOf (*processorOwner));
        EXPECT_EQ (currentName (*processorOwner).length(), length);
    }
}

TEST_F (PresetManager, NameTypedWithoutTheExtensionGetsIt)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    ScriptedDialog dialog (folder().getChildFile ("Mine"));

    EXPECT_TRUE (processor.getPresetManager().savePreset (nullptr, {}));

    EXPECT_FALSE (folder().getChildFile ("Mine").exists());
    EXPECT_EQ (contentsOf (folder().getChildFile ("Mine.zpf")), stateOf (processor));
    EXPECT_EQ (currentName (processor), "Mine");
}

TEST_F (PresetManager, SaveThatDoesNotHappenChangesNothing)
{
    struct Row
    {
        const char* name;
        juce::File (*target)();
        bool limitFileSize;
    };

    const Row rows[] = {
        { "dialog cancelled", [] { return juce::File(); }, false },
        // /proc takes no new files, not even from root.
        { "folder that takes no files", [] { return juce::File ("/proc/duna-test.zpf"); }, false },
        // A write that fails part-way, as on a full disk: the old file must survive.
        { "write fails part-way", [] { return folder().getChildFile ("Old.zpf"); }, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
        auto& processor = *processorOwner;
        const auto old = folder().getChildFile ("Old.zpf");
        // Rewritten for each row. In the last row this file is itself the target, so its text
        // shows whether a failed overwrite keeps the old content.
        ASSERT_TRUE (old.replaceWithText ("the old preset"));

        auto& root = processor.getValueTreeState().state;
        // A save that took effect would change this name and lower the flag below, so finding both
        // untouched shows that the processor was left alone.
        root.setProperty ("Current_Selected_Preset", "Before", nullptr);
        root.setProperty ("Preset_Has_Been_Modified", true, nullptr);
        setPlain (processor, "outtrimKnob", 5.0f);
        const auto target = row.target();

        rlimit saved {};
        getrlimit (RLIMIT_FSIZE, &saved);
        // Writing beyond RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the
        // signal ignored, the write returns an error instead.
        const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);

        if (row.limitFileSize)
        {
            rlimit small = saved;
            // Lowering the soft limit alone lets the test raise it again without privileges. A
            // state larger than 100 bytes then cannot be written in full.
            small.rlim_cur = 100;
            setrlimit (RLIMIT_FSIZE, &small);
        }

        ScriptedDialog dialog (target);
        const auto saved_ = processor.getPresetManager().savePreset (nullptr, {});

        // Limit and signal handling belong to the whole process, so both go back before the checks
        // run. No ASSERT that could return early stands in between.
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);

        EXPECT_FALSE (saved_);
        EXPECT_EQ (old.loadFileAsString(), "the old preset");
        EXPECT_EQ (currentName (processor), "Before");
        EXPECT_TRUE (isModified (processor));
        EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "Default and Old only";
    }
}

TEST_F (PresetManager, LoadOfUnusableFilesChangesNothing)
{
    struct Row
    {
        const char* name;
        std::function<juce::File()> file;
    };

    // Rows that create something use names of their own, because the folder is kept from row to
    // row. Lengths are passed explicitly where the content holds zero bytes, which would otherwise
    // end the string.
    const Row rows[] = {
        { "empty file", [] { auto f = folder().getChildFile ("Empty.zpf"); f.create(); return f; } },
        // (Any first byte but 0 reads as the type of a tree with nothing in it.)
        { "garbage", [] { auto f = folder().getChildFile ("Garbage.zpf"); f.replaceWithData ("\0garbage", 8); return f; } },
        { "hostile", [] { auto f = folder().getChildFile ("Hostile.zpf"); f.replaceWithData ("DUNA\0\0\x04\xff\xff\xff\x7f", 11); return f; } },
        { "missing, dialog cancelled", [] { return folder().getChildFile ("Gone.zpf"); } },
        { "a folder", [] { auto f = folder().getChildFile ("Folder.zpf"); f.createDirectory(); return f; } },
        // Opening a FIFO for reading would wait for a writer for good.
        { "a FIFO", [] { auto f = folder().getChildFile ("Fifo.zpf"); mkfifo (f.getFullPathName().toRawUTF8(), 0644); return f; } },
        { "a device", [] { return juce::File ("/dev/zero"); } },
        { "larger than any state", [] { auto f = folder().getChildFile ("Huge.zpf"); f.replaceWithData (juce::MemoryBlock (1 << 20, true).getData(), 1 << 20); return f; } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
        auto& processor = *processorOwner;
        // The knob value and the raised flag give a load something to replace, so even a partly
        // applied file shows up in the comparison.
        setPlain (processor, "outtrimKnob", -4.0f);
        processor.getValueTreeState().state.setProperty ("Preset_Has_Been_Modified", true, nullptr);
        const auto before = stateOf (processor);

        // No answer is scripted, so the row with the missing file, which asks for another, ends in
        // a cancelled choice.
        ScriptedDialog dialog;
        processor.getPresetManager().loadPreset (row.file());

        EXPECT_EQ (stateOf (processor), before);
    }
}

TEST_F (PresetManager, LoadOfAMissingFileAsksForAnother)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    const auto chosen = writePreset (folder().getChildFile ("Sub/Chosen.zpf"), 7.0f);

    ScriptedDialog dialog (chosen);
    processor.getPresetManager().loadPreset (folder().getChildFile ("Gone.zpf"));

    ASSERT_EQ (dialog.requests.size(), 1u);
    EXPECT_EQ (dialog.requests[0].mode, PresetFileDialogRequest::Mode::open);
    EXPECT_EQ (dialog.requests[0].title, "Choose preset...");
    EXPECT_EQ (dialog.requests[0].initialFile, folder());
    EXPECT_EQ (dialog.requests[0].filePattern, "*.zpf");
    EXPECT_EQ (plain (processor, "outtrimKnob"), 7.0f);
    EXPECT_EQ (currentName (processor), "Chosen");
}

TEST_F (PresetManager, LoadedNameIsTheOneSavedNotTheFilesPresentName)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    const auto saved = writePreset (folder().getChildFile ("Original.zpf"), 2.0f);
    const auto renamed = folder().getChildFile ("Renamed.zpf");
    // The move renames the file but leaves its content alone, so the name stored at saving time is
    // still "Original", and that one wins on loading.
    ASSERT_TRUE (saved.moveFileTo (renamed));

    processor.getPresetManager().loadPreset (renamed);
    EXPECT_EQ (currentName (processor), "Original");
}
