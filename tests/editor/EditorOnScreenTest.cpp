// The editor in a real window, driven by mouse events through its window's
// peer the way a user's mouse drives it. Needs a display (run the suite under
// xvfb-run); skipped without one.

#include "support/EditorTestSupport.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace duna;

using namespace duna::test;

namespace
{
struct EditorOnScreen : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr
            || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";

        editor = std::make_unique<GuipluginAudioProcessorEditor> (processor);
        editor->setSize (849, 1025);
        editor->setTopLeftPosition (40, 20);
        editor->addToDesktop (0);
        editor->setVisible (true);
        settle (200);

        peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        editor.reset();
    }

    static void settle (int milliseconds = 50)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // A design-space point, in the window's own coordinates.
    juce::Point<float> windowPoint (float x, float y) const
    {
        return juce::Point<float> (x, y) * ((float) editor->getWidth() / 1698.0f);
    }

    void mouse (juce::Point<float> at, juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f,
                                juce::Time::currentTimeMillis());
        settle (20);
    }

    float plainValue (const char* id) { return processor.getValueTreeState().getRawParameterValue (id)->load(); }

    int countPopups()
    {
        int popups = 0;
        for (auto* c : editor->getChildren())
            if (dynamic_cast<juce::BubbleComponent*> (c) != nullptr && c->isVisible())
                ++popups;
        return popups;
    }

    ScopedSettingsFolder settings;
    GuipluginAudioProcessor processor;
    std::unique_ptr<GuipluginAudioProcessorEditor> editor;
    juce::ComponentPeer* peer = nullptr;
};

const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto up = juce::ModifierKeys();
} // namespace

TEST_F (EditorOnScreen, AMouseClickOnASwitchFlipsItsParameter)
{
    duna::test::fadeAwayFromItsStart (processor);
    ASSERT_LT (plainValue ("ultraButton"), 0.5f);

    const auto centre = windowPoint (123 + 50, 1780 + 43);
    mouse (centre, up);
    mouse (centre, down);
    mouse (centre, up);

    EXPECT_GE (plainValue ("ultraButton"), 0.5f);
    EXPECT_EQ (processor.getTransitionCountdown(), DriveStage::transitionBlocks);

    // The next preset button lies over the previous one where they overlap.
    int nextClicks = 0;
    for (auto* c : editor->getChildren())
        if (c->getName() == "Next Preset Button")
            dynamic_cast<juce::Button*> (c)->onClick = [&] { ++nextClicks; };

    const auto overlap = windowPoint (1030, 100);
    mouse (overlap, up);
    mouse (overlap, down);
    auto* pressed = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    mouse (overlap, up);
    EXPECT_EQ (nextClicks, 1) << "the press went to "
                              << (pressed != nullptr ? pressed->getName() : juce::String ("nothing"));
}

TEST_F (EditorOnScreen, AMouseDragOnAKnobMovesItsParameterAndShowsItsValue)
{
    const auto before = plainValue ("LFKnob");
    const auto centre = windowPoint (694 + 136, 1213 + 140);

    mouse (centre, up);
    mouse (centre, down);
    mouse (centre - juce::Point<float> (0.0f, 30.0f), down);
    mouse (centre - juce::Point<float> (0.0f, 60.0f), down);
    EXPECT_EQ (countPopups(), 1);
    mouse (centre - juce::Point<float> (0.0f, 60.0f), up);

    EXPECT_GT (plainValue ("LFKnob"), before);
}

TEST_F (EditorOnScreen, ThePresetMenuOpensWithThePresetLook)
{
    PresetBox* box = nullptr;
    for (auto* c : editor->getChildren())
        if (auto* b = dynamic_cast<PresetBox*> (c))
            box = b;
    ASSERT_NE (box, nullptr);

    auto& desktop = juce::Desktop::getInstance();
    const auto windowsBefore = desktop.getNumComponents();
    box->showPopup();

    // The menu opens asynchronously. Other processes on the same display may
    // take the focus and close it again soon after, so catch it as it appears.
    for (int i = 0; i < 400 && desktop.getNumComponents() == windowsBefore; ++i)
        settle (5);

    ASSERT_GT (desktop.getNumComponents(), windowsBefore);
    auto* menu = desktop.getComponent (desktop.getNumComponents() - 1);
    EXPECT_NE (dynamic_cast<PresetLookAndFeel*> (&menu->getLookAndFeel()), nullptr);
    EXPECT_GE (menu->getWidth(), 800);

    // The menu drops from 50 pixels right of the box's left edge on the screen.
    const auto boxOnScreen = box->getScreenBounds();
    EXPECT_GE (menu->getScreenX(), boxOnScreen.getX() + 50 - 2);

    juce::PopupMenu::dismissAllActiveMenus();
    settle (100);
}
