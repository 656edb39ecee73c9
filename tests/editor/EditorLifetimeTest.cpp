// The editor opened and closed over and over while the audio thread runs and
// the host automates parameters from a third thread. Meant to be run under the
// address and thread sanitizers as well (DUNA_SANITIZE, DUNA_TSAN).

#include "support/EditorTestSupport.h"
#include "host/StandInHost.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace duna;

using namespace duna::test;

TEST (EditorLifetime, OpenAndCloseWhileAudioRunsAndTheHostAutomates)
{
    ScopedSettingsFolder settings;
    duna::host::StandInHost host (48000.0, 2);
    auto& processor = host.getProcessorAs<GuipluginAudioProcessor>();
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        double phase = 0.0;

        while (running)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto sample = 0.8f * (float) std::sin (phase);
                phase += 0.05;
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, -sample);
            }

            host.process (buffer);
            ++blocks;
        }
    });

    std::thread automation ([&]
    {
        const char* const ids[] = { "HFButton", "ultraButton", "LPHPButton", "driveKnob", "LFKnob", "drymixKnob" };
        juce::Random random (7);

        while (running)
        {
            auto* parameter = processor.getValueTreeState().getParameter (ids[random.nextInt (6)]);
            parameter->setValueNotifyingHost (random.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    juce::Random random (11);

    for (int round = 0; round < 40; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        const auto width = 424 + random.nextInt (600);
        editor->setSize (width, (int) (width * 2050.0 / 1698.0));

        // Timers tick, attachments catch up, meters read the levels.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (random.nextInt (40));
        [[maybe_unused]] const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 0.25f);
    }

    running = false;
    audio.join();
    automation.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
