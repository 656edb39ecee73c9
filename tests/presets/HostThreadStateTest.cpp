// A host saves and restores the state on threads of its own (autosave, undo,
// session load) while the editor is open and automation runs; the editor's
// preset box works on the same tree on the message thread meanwhile. Run under
// ASan and TSan as well (tools/run-tests.sh --tsan runs this suite).

#include "support/PresetTestSupport.h"

#include "support/EditorTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace duna;

namespace
{
using namespace duna::test;

class HostThreadState : public PresetTest {};

PresetBox* findPresetBox (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* box = dynamic_cast<PresetBox*> (child))
            return box;

        if (auto* found = findPresetBox (*child))
            return found;
    }

    return nullptr;
}

TEST_F (HostThreadState, SaveAndRestoreOnHostThreadsWithTheEditorOpenAndAutomationRunning)
{
    ScopedSettingsFolder settings;
    auto processor = std::make_unique<GuipluginAudioProcessor>();
    writePreset (folder().getChildFile ("Alpha.zpf"), 1.0f);
    writePreset (folder().getChildFile ("Beta.zpf"), 2.0f);

    juce::MemoryBlock restoreChunk;
    {
        GuipluginAudioProcessor other;
        other.getValueTreeState().state.setProperty ("Current_Selected_Preset", "From Host", nullptr);
        other.getStateInformation (restoreChunk);
    }

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, restores { 0 }, badBlobs { 0 };

    // Autosave and undo: save and restore by turns, as fast as the host can.
    std::thread hostThread ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            if (i % 2 == 0)
            {
                juce::MemoryBlock chunk;
                processor->getStateInformation (chunk);
                const auto tree = juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());

                if (! tree.hasType ("DUNA") || tree.getNumChildren() != 25)
                    ++badBlobs;

                ++saves;
            }
            else
            {
                processor->setStateInformation (restoreChunk.getData(), (int) restoreChunk.getSize());
                ++restores;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    std::thread automationThread ([&]
    {
        const char* ids[] = { "outtrimKnob", "driveKnob", "LFKnob", "ultraButton", "driveTypeKnob", "LPHPButton" };
        juce::Random random (7);

        while (! stop)
        {
            auto* parameter = processor->getValueTreeState().getParameter (ids[random.nextInt (6)]);
            parameter->setValueNotifyingHost (random.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // The message thread: the editor opens and closes, the box loads, steps,
    // saves and refreshes, and the parameter tree's timer flushes the changes.
    const auto end = juce::Time::getMillisecondCounter() + 4000;
    int round = 0;

    while (juce::Time::getMillisecondCounter() < end || round < 2)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* box = findPresetBox (*editor);
        ASSERT_NE (box, nullptr);

        for (int step = 0; step < 8; ++step)
        {
            switch ((round + step) % 4)
            {
                case 0: box->selectNextPreset(); break;
                case 1: box->refreshPresetList(); break;
                case 2: box->setSelectedItemIndex (step % 2, juce::sendNotificationSync); break;
                default: processor->getPresetManager().savePreset (box, folder().getChildFile ("Saved.zpf")); break;
            }

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ++round;
    }

    stop = true;
    hostThread.join();
    automationThread.join();
    runMessageLoop();

    EXPECT_GT (saves.load(), 20);
    EXPECT_GT (restores.load(), 20);
    EXPECT_EQ (badBlobs.load(), 0);

    // Still whole and consistent afterwards: a round trip keeps the state.
    const auto before = stateOf (*processor);
    processor->setStateInformation (before.getData(), (int) before.getSize());
    EXPECT_EQ (stateOf (*processor), before);
}
} // namespace
