/*
 * Checks PresetBox against preset files on disk and a live processor: which files it lists and in
 * what order, how stepping, selecting, saving and deleting change the processor's state, and when
 * the modified marker shows. The fixture builds the processor, then a test writes files and
 * constructs a box on the processor's preset manager. Box and processor meet in the state tree,
 * which holds the current preset's name and the modified flag. Parameter changes are flushed into
 * that tree with copyState or getStateInformation, and runMessageLoop lets queued work finish
 * before the results are checked.
 */
#include "support/PresetTestSupport.h"

#include "presets/PresetBox.h"

#include <filesystem>
#include <thread>

using namespace duna;

using duna::test::PresetTest;
using duna::test::ScriptedDialog;

namespace
{
struct MenuEntry
{
    juce::String text;
    int id;
    bool isSubMenu;
};

// Reads one menu level only: a sub-menu gives a single entry, and its contents take a second call
// on the menu from subMenuNamed.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        entries.push_back ({ it.getItem().text, it.getItem().itemID, it.getItem().subMenu != nullptr });
    return entries;
}

// The pointer belongs to the menu item, so it is valid only while the box keeps this root menu.
// The result is null both when no item has the name and when the first match is a plain item.
const juce::PopupMenu* subMenuNamed (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}

// Takes the link first, while the standard call takes the target first. This overload throws on
// failure, so a link that can't be made fails the test instead of leaving it to pass without a
// cycle.
void link (const juce::File& linkFile, const juce::File& target)
{
    std::filesystem::create_directory_symlink (target.getFullPathName().toStdString(),
                                               linkFile.getFullPathName().toStdString());
}
} // namespace

class PresetBoxTest : public PresetTest
{
protected:
    // A processor (which writes "Default") and three more presets at the top,
    // each with its own output trim so a load shows which one it was.
    void makePresets()
    {
        // Sorted together with Default the list is Alpha 0, Beta 1, Default 2, Gamma 3; selecting
        // by index depends on this order.
        writePreset (folder().getChildFile ("Alpha.zpf"), 1.0f);
        writePreset (folder().getChildFile ("Beta.zpf"), 2.0f);
        writePreset (folder().getChildFile ("Gamma.zpf"), 3.0f);
    }

    void SetUp() override
    {
        // The base goes first because constructing the processor already writes Default into the
        // preset folder.
        PresetTest::SetUp();
        processor = std::make_unique<GuipluginAudioProcessor>();
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the processor goes while the base fixture is still in place.
        processor.reset();
        PresetTest::TearDown();
    }

    std::unique_ptr<GuipluginAudioProcessor> processor;
};

TEST_F (PresetBoxTest, ListingOrderIdsAndPaths)
{
    folder().getChildFile ("A").createDirectory();
    folder().getChildFile ("B").createDirectory();
    // Mixed on purpose: names created out of order, a leading dot, an upper-case extension that
    // still counts, and a text file that must not be listed.
    for (auto* name : { "A/b.zpf", "A/a.zpf", "x.zpf", "Y.zpf", ".hidden.zpf", "c.ZPF", "notes.txt" })
        folder().getChildFile (name).create();

    PresetBox box (processor->getPresetManager());
    const auto& root = *box.getRootMenu();
    const auto entries = entriesOf (root);

    // Two sub-menus plus five presets at the top; a and b inside A are not counted at this level.
    ASSERT_EQ (entries.size(), 7u);
    EXPECT_TRUE (entries[0].isSubMenu && entries[1].isSubMenu) << "sub-menus come first";

    ASSERT_NE (subMenuNamed (root, "A"), nullptr);
    ASSERT_NE (subMenuNamed (root, "B"), nullptr);
    const auto inA = entriesOf (*subMenuNamed (root, "A"));
    ASSERT_EQ (inA.size(), 2u);
    // Ids run on through the whole tree, sub-menus first: A uses 1 and 2, the empty B uses none,
    // so the top folder starts at 3.
    EXPECT_EQ (inA[0].text, "a");  EXPECT_EQ (inA[0].id, 1);
    EXPECT_EQ (inA[1].text, "b");  EXPECT_EQ (inA[1].id, 2);
    EXPECT_TRUE (entriesOf (*subMenuNamed (root, "B")).empty());

    // The top folder's presets follow, sorted by path without regard to case.
    const std::vector<std::pair<juce::String, int>> top = { { ".hidden", 3 }, { "c", 4 }, { "Default", 5 }, { "x", 6 }, { "Y", 7 } };
    for (size_t i = 0; i < top.size(); ++i)
    {
        // The offset of 2 skips the entries for A and B.
        EXPECT_EQ (entries[2 + i].text, top[i].first);
        EXPECT_EQ (entries[2 + i].id, top[i].second);
    }

    // Paths are in id order, so the path for an id sits at index id - 1.
    const juce::StringArray expectedPaths {
        folder().getChildFile ("A/a.zpf").getFullPathName(), folder().getChildFile ("A/b.zpf").getFullPathName(),
        folder().getChildFile (".hidden.zpf").getFullPathName(), folder().getChildFile ("c.ZPF").getFullPathName(),
        folder().getChildFile ("Default.zpf").getFullPathName(), folder().getChildFile ("x.zpf").getFullPathName(),
        folder().getChildFile ("Y.zpf").getFullPathName()
    };
    EXPECT_EQ (box.getPresetPaths(), expectedPaths);

    EXPECT_EQ (box.getText(), "Default");
    // Default has id 5, hence index 4; the sub-menus themselves take no index.
    EXPECT_EQ (box.getSelectedItemIndex(), 4);
}

TEST_F (PresetBoxTest, FolderLinksThatFormACycleAreFollowedOnce)
{
    const auto a = folder().getChildFile ("A");
    a.getChildFile ("Deeper").createDirectory();
    a.getChildFile ("Deeper/p.zpf").create();
    // This link leads from the top through A and Deeper back to the top, the next one from A
    // straight to itself. Followed without a check, either would never end or would list p again.
    link (a.getChildFile ("Deeper/BackToTop"), folder());
    link (a.getChildFile ("Self"), a);

    PresetBox box (processor->getPresetManager());

    const juce::StringArray expectedPaths { a.getChildFile ("Deeper/p.zpf").getFullPathName(),
                                            folder().getChildFile ("Default.zpf").getFullPathName() };
    EXPECT_EQ (box.getPresetPaths(), expectedPaths);
    EXPECT_EQ (box.getNumItems(), 2);
}

TEST_F (PresetBoxTest, EmptyFolderShowsNoSelectionAndStepsDoNothing)
{
    // The new processor has written Default and its state names it, so both the file and the name
    // must go to get an empty box.
    folder().getChildFile ("Default.zpf").deleteFile();
    processor->getValueTreeState().state.setProperty ("Current_Selected_Preset", "", nullptr);
    PresetBox box (processor->getPresetManager());

    EXPECT_EQ (box.getNumItems(), 0);
    EXPECT_EQ (box.getText(), "");
    EXPECT_EQ (box.getTextWhenNothingSelected(), "No Preset Selected");
    EXPECT_EQ (box.getTextWhenNoChoicesAvailable(), "No Presets In Directory");

    // Comparing the whole state, after the message loop has run, also catches a step that loads or
    // renames something late.
    const auto before = stateOf (*processor);
    box.selectNextPreset();
    box.selectPreviousPreset();
    runMessageLoop();
    EXPECT_EQ (box.getText(), "");
    EXPECT_EQ (stateOf (*processor), before);
}

TEST_F (PresetBoxTest, NextAndPreviousWrapAroundAndLoad)
{
    makePresets();
    // Leaves three presets and no selection, so the first step starts from index -1 and lands on
    // Alpha.
    folder().getChildFile ("Default.zpf").deleteFile();
    processor->getValueTreeState().state.setProperty ("Current_Selected_Preset", "", nullptr);
    PresetBox box (processor->getPresetManager());
    ASSERT_EQ (box.getNumItems(), 3);

    struct Step
    {
        void (PresetBox::*action)();
        const char* expectedName;
        float expectedTrim;
    };

    const Step steps[] = {
        { &PresetBox::selectNextPreset, "Alpha", 1.0f },     // from no selection to the first
        { &PresetBox::selectNextPreset, "Beta", 2.0f },
        { &PresetBox::selectNextPreset, "Gamma", 3.0f },
        { &PresetBox::selectNextPreset, "Alpha", 1.0f },     // from the last to the first
        { &PresetBox::selectPreviousPreset, "Gamma", 3.0f }, // from the first to the last
        { &PresetBox::selectPreviousPreset, "Beta", 2.0f },
    };

    for (const auto& step : steps)
    {
        (box.*step.action)();
        runMessageLoop();
        EXPECT_EQ (box.getText(), step.expectedName);
        EXPECT_EQ (currentName (*processor), step.expectedName);
        EXPECT_EQ (plain (*processor, "outtrimKnob"), step.expectedTrim);
    }

    // From no selection (the modified marker shows) previous goes to the last.
    setPlain (*processor, "LFKnob", 4.0f);
    // Flushes the pending parameter value into the tree at once, where the box notices the change,
    // instead of waiting for the tree's timer.
    processor->getValueTreeState().copyState();
    box.refreshPresetList();
    EXPECT_EQ (box.getText(), "Beta*");
    // "Beta*" matches no item, so the index is -1 and previous wraps to Gamma. Had Beta still
    // counted as selected, the step would give Alpha.
    box.selectPreviousPreset();
    runMessageLoop();
    EXPECT_EQ (box.getText(), "Gamma");
}

TEST_F (PresetBoxTest, ModifiedMarker)
{
    makePresets();
    PresetBox box (processor->getPresetManager());
    EXPECT_EQ (box.getText(), "Default");

    // Set by a parameter change while the box exists, shown at the next refresh.
    setPlain (*processor, "outtrimKnob", -2.0f);
    processor->getValueTreeState().copyState();
    EXPECT_TRUE (isModified (*processor));
    EXPECT_EQ (box.getText(), "Default");
    box.refreshPresetList();
    EXPECT_EQ (box.getText(), "Default*");
    EXPECT_EQ (box.getSelectedItemIndex(), -1);

    // Not set by a load the box starts, although every value changes.
    box.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (plain (*processor, "outtrimKnob"), 2.0f);
    EXPECT_EQ (currentName (*processor), "Beta");
    EXPECT_FALSE (isModified (*processor));
    // Checked again after the loop, since a change notice still queued from the load could set the
    // flag late.
    runMessageLoop();
    EXPECT_FALSE (isModified (*processor));

    // Not set by save-as, even with a change still on its way into the tree.
    setPlain (*processor, "outtrimKnob", 6.0f);
    // Supplies the file that savePresetAs gets as its answer, so it must exist before the call.
    ScriptedDialog dialog (folder().getChildFile ("Saved.zpf"));
    box.savePresetAs();
    EXPECT_FALSE (isModified (*processor));
    EXPECT_EQ (box.getText(), "Saved");
    EXPECT_GE (box.getSelectedItemIndex(), 0);

    // A second processor reads the file back, which shows that the pending 6 was written and that
    // the saved preset doesn't load as modified.
    auto readerOwner = std::make_unique<GuipluginAudioProcessor>();

    auto& reader = *readerOwner;
    reader.getPresetManager().loadPreset (folder().getChildFile ("Saved.zpf"));
    EXPECT_FALSE (isModified (reader));
    EXPECT_EQ (plain (reader, "outtrimKnob"), 6.0f);
}

// The box binds to the tree that a load puts in place, also when something
// other than the box started the load: its text and its delete then act on the
// loaded state, not on the one it replaced.
TEST_F (PresetBoxTest, FollowsALoadItDidNotStart)
{
    makePresets();
    PresetBox box (processor->getPresetManager());
    ASSERT_EQ (box.getText(), "Default");

    processor->getPresetManager().loadPreset (folder().getChildFile ("Gamma.zpf"));
    runMessageLoop();
    EXPECT_EQ (plain (*processor, "outtrimKnob"), 3.0f);

    box.refreshPresetList();
    EXPECT_EQ (box.getText(), "Gamma");

    // A box still bound to the replaced tree would clear the name there, and the processor would
    // go on naming Gamma.
    box.deletePreset();
    EXPECT_FALSE (folder().getChildFile ("Gamma.zpf").exists());
    EXPECT_EQ (currentName (*processor), "");
}

// The same change and flush as in ModifiedMarker, but the flag stays off: it is the box that sets
// it, not the processor alone.
TEST_F (PresetBoxTest, NoMarkerWithoutABox)
{
    setPlain (*processor, "outtrimKnob", -2.0f);
    processor->getValueTreeState().copyState();
    EXPECT_FALSE (isModified (*processor));
}

// The unsaved settings survive a save, confirmed or cancelled: the refresh
// afterwards must not reload the preset that was selected before.
TEST_F (PresetBoxTest, RefreshAfterSaveReloadsNothing)
{
    makePresets();
    PresetBox box (processor->getPresetManager());
    box.setSelectedItemIndex (0, juce::sendNotificationSync); // Alpha, trim 1
    ASSERT_EQ (plain (*processor, "outtrimKnob"), 1.0f);
    const auto alphaBytes = contentsOf (folder().getChildFile ("Alpha.zpf"));

    // The empty file stands for a cancelled dialog, the second answer for a confirmed one.
    for (auto answer : { juce::File(), folder().getChildFile ("Fresh.zpf") })
    {
        setPlain (*processor, "outtrimKnob", 9.0f);
        ScriptedDialog dialog (answer);
        box.savePresetAs();
        runMessageLoop();
        // Alpha's trim is 1, so a reload by the refresh would show here as 1 instead of 9.
        EXPECT_EQ (plain (*processor, "outtrimKnob"), 9.0f);
    }

    EXPECT_EQ (box.getText(), "Fresh");
    EXPECT_EQ (contentsOf (folder().getChildFile ("Alpha.zpf")), alphaBytes);
}

TEST_F (PresetBoxTest, DeleteMovesTheFileToTheTrashOrDeletesIt)
{
    for (const bool haveTrash : { true, false })
    {
        SCOPED_TRACE (haveTrash ? "with a trash" : "without a trash");
        // Each round needs a fresh folder and processor. The box is local to the loop body, so the
        // previous one is gone before its processor is reset.
        TearDown();
        SetUp();
        makePresets();
        if (haveTrash)
            trash().createDirectory();

        PresetBox box (processor->getPresetManager());
        box.setSelectedItemIndex (1, juce::sendNotificationSync); // Beta
        const auto beta = folder().getChildFile ("Beta.zpf");
        const auto betaBytes = contentsOf (beta);
        // Set by hand so that the check below proves the delete clears the flag.
        processor->getValueTreeState().state.setProperty ("Preset_Has_Been_Modified", true, nullptr);

        box.deletePreset();
        runMessageLoop();

        EXPECT_FALSE (beta.exists());
        EXPECT_EQ (haveTrash, trash().getChildFile ("Beta.zpf").existsAsFile());
        if (haveTrash)
        {
            EXPECT_EQ (contentsOf (trash().getChildFile ("Beta.zpf")), betaBytes);
        }

        EXPECT_EQ (currentName (*processor), "");
        EXPECT_FALSE (isModified (*processor));
        EXPECT_EQ (box.getSelectedItemIndex(), -1);
        EXPECT_EQ (box.getText(), "");
        EXPECT_FALSE (box.getPresetPaths().contains (beta.getFullPathName()));
        // Alpha, Default and Gamma remain of the four.
        EXPECT_EQ (box.getNumItems(), 3);
        // Still Beta's trim: deleting clears the name but leaves the sound settings alone.
        EXPECT_EQ (plain (*processor, "outtrimKnob"), 2.0f) << "nothing loaded afterwards";

        // With nothing selected a second delete does nothing.
        box.deletePreset();
        EXPECT_EQ (box.getNumItems(), 3);
    }
}

// A host may restore or fetch the state on its own thread while the box exists.
TEST_F (PresetBoxTest, HostThreadStateCallsReachTheBoxOnTheMessageThread)
{
    makePresets();
    PresetBox box (processor->getPresetManager());

    auto otherOwner = std::make_unique<GuipluginAudioProcessor>();

    auto& other = *otherOwner;
    // A name with no preset file behind it, so the text can only have come from the restored
    // state.
    other.getValueTreeState().state.setProperty ("Current_Selected_Preset", "From Host", nullptr);
    juce::MemoryBlock chunk;
    other.getStateInformation (chunk);

    std::thread host ([&] { processor->setStateInformation (chunk.getData(), (int) chunk.getSize()); });
    // Joined before the loop runs, so the restore is complete and the box catches up on the
    // message thread.
    host.join();
    runMessageLoop();

    // Bound to the restored tree: the refresh reads its name, delete writes it.
    box.refreshPresetList();
    EXPECT_EQ (box.getText(), "From Host");
    box.setSelectedItemIndex (2, juce::sendNotificationSync); // Gamma
    box.deletePreset();
    EXPECT_EQ (currentName (*processor), "");

    // A change that reaches the tree on the host's thread marks the preset.
    std::thread automation ([&]
    {
        setPlain (*processor, "outtrimKnob", -7.0f);
        juce::MemoryBlock ignored;
        // Called for its effect: fetching the state brings the new value into the tree on this
        // thread, and the chunk itself is not needed.
        processor->getStateInformation (ignored);
    });
    automation.join();
    runMessageLoop();
    EXPECT_TRUE (isModified (*processor));
}
