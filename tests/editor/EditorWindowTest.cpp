// The editor window: its size and the settings file that remembers it, the
// resize limits, and where every child sits.

#include "editor/PanelLayout.h"
#include "support/EditorTestSupport.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace duna;

using namespace duna::test;

namespace
{
struct EditorWindow : ::testing::Test
{
    // The caller owns the editor, and closing it is part of what is tested. In an expression such
    // as sizeOf (*open()) the temporary editor lives until the end of the statement, so that one
    // line opens a window, measures it and closes it again.
    std::unique_ptr<GuipluginAudioProcessorEditor> open()
    {
        return std::make_unique<GuipluginAudioProcessorEditor> (processor);
    }

    // Constructed before the processor and destroyed after it, so the settings file stays
    // redirected for the processor's whole life.
    ScopedSettingsFolder settings;
    GuipluginAudioProcessor processor;
};

// Leaves the position at 0, 0, so that comparing two rectangles compares sizes only.
juce::Rectangle<int> sizeOf (const juce::Component& c) { return { c.getWidth(), c.getHeight() }; }
} // namespace

TEST_F (EditorWindow, WithoutASettingsFileOpensAtTheDefaultRatio)
{
    // Constructing the processor alone must not create the file; otherwise this would not be a
    // first opening.
    ASSERT_FALSE (settings.getFile().exists());

    auto editor = open();
    // The height follows from the width: 594 * 2050 / 1698 is about 717.1, truncated to 717.
    EXPECT_EQ (sizeOf (*editor), juce::Rectangle<int> (594, 717));

    // The first layout already recorded 594 / 1698 as worked out in single
    // precision; the file exists from the first access on.
    EXPECT_TRUE (settings.getFile().exists());
    // Closes the window before the file is read, so the value checked is the one that remains
    // after closing.
    editor.reset();
    // As decimal text, to the last few bits of a double.
    EXPECT_NEAR (settings.readRatio().getDoubleValue(), (double) (594.0f / 1698.0f), 1e-15);

    EXPECT_EQ (sizeOf (*open()), juce::Rectangle<int> (594, 717));
}

TEST_F (EditorWindow, ReopensAtTheWidthItWasClosedAt)
{
    // Sizes are truncated on the way back, and not clamped to the limits.
    const struct { int closedWidth, closedHeight, width, height; } cases[] = {
        { 1698, 2050, 1698, 2050 },
        { 428, 517, 427, 516 },
        { 424, 512, 424, 511 },
        { 849, 1025, 849, 1025 },
        { 594, 717, 594, 717 },
    };

    // All cases share one settings file. Each one overwrites the ratio that the previous case's
    // last window left there.
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("closed at " + juce::String (c.closedWidth));

        {
            auto editor = open();
            // Closed right after the resize: still saved, by the closing.
            editor->setSize (c.closedWidth, c.closedHeight);
        }

        // Only the width goes into the ratio. Closing at 428 by 517 stores 428 / 1698, about
        // 0.25206.
        EXPECT_NEAR (settings.readRatio().getDoubleValue(), (double) ((float) c.closedWidth / 1698.0f), 1e-15);
        // From 0.25206 the height comes out at about 516.7 and is cut to 516, while the width
        // lands just under 428 and becomes 427. Closed at 424, the height is about 511.9 and
        // becomes 511, one less than the minimum for dragging.
        EXPECT_EQ (sizeOf (*open()), juce::Rectangle<int> (c.width, c.height));
    }
}

TEST_F (EditorWindow, StoredRatiosNoWindowCouldHaveLeftFallBackToTheDefault)
{
    // The accepted range runs from the smallest width's ratio, 424 / 1698 or about 0.249706, up to
    // 1. So 0.2497 is just too small and 1.0001 just too large, while 0.5 and 1 are used as they
    // are.
    const struct { const char* stored; int width, height; } cases[] = {
        { "abc", 594, 717 },
        { "", 594, 717 },
        { "0", 594, 717 },
        { "-0.5", 594, 717 },
        { "nan", 594, 717 },
        { "inf", 594, 717 },
        { "1e308", 594, 717 },
        { "1.0001", 594, 717 },
        { "0.2", 594, 717 },
        { "0.2497", 594, 717 },
        { "0.5", 849, 1025 },
        { "1", 1698, 2050 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("stored \"") + c.stored + "\"");
        // Written anew for every case, because the window opened for the previous one saved a
        // ratio of its own.
        settings.writeRatio (c.stored);
        EXPECT_EQ (sizeOf (*open()), juce::Rectangle<int> (c.width, c.height));
    }
}

TEST_F (EditorWindow, CornerDragKeepsTheAspectRatioWithinTheLimits)
{
    auto editor = open();

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1698.0 / 2050.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 424);
    EXPECT_EQ (constrainer->getMinimumHeight(), 512);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1698);
    EXPECT_EQ (constrainer->getMaximumHeight(), 2050);

    EXPECT_TRUE (editor->isResizable());
    ASSERT_NE (editor->resizableCorner, nullptr);
    EXPECT_EQ (editor->resizableCorner->getBottom(), editor->getHeight());
    EXPECT_EQ (editor->resizableCorner->getRight(), editor->getWidth());

    // What the corner resizer asks of the constrainer while it is dragged.
    const struct { int w, h, expectedW, expectedH; } drags[] = {
        { 3000, 3000, 1698, 2050 },
        { 100, 100, 424, 512 },
        { 800, 717, 800, 966 },
        { 594, 1200, 994, 1200 },
    };

    for (const auto& d : drags)
    {
        auto bounds = juce::Rectangle<int> (0, 0, d.w, d.h);
        // The four flags stand for top, left, bottom and right, so this is a drag of the bottom
        // right corner. The bounds are corrected in place.
        constrainer->checkBounds (bounds, editor->getBounds(), {}, false, false, true, true);
        EXPECT_EQ (bounds, juce::Rectangle<int> (d.expectedW, d.expectedH)) << d.w << " x " << d.h;
        // Whole pixels cannot meet the ratio exactly: 424 / 512 is 0.8281 against 0.8283. The
        // tolerance leaves room for that rounding.
        EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 1698.0 / 2050.0, 0.002);
    }
}

namespace
{
// The children in stacking order, bottom to top, by the names the panel layout uses.
const char* const stackingOrder[] = {
    "driveKnob", "driveTypeKnob", "LFKnob", "HFKnob", "LMKnob", "HMKnob", "LMQKnob", "HMQKnob", "LFFreqKnob",
    "HFFreqKnob", "LMFreqKnob", "HMFreqKnob", "intrimKnob", "outtrimKnob", "drymixKnob", "lpKnob", "hpKnob",
    "presetBox", "leftMeter", "rightMeter", "Save Button", "Delete Button", "Previous Preset Button",
    "Next Preset Button", "HMButton", "LMButton", "HFButton", "LFButton", "DriveButton", "LPHPButton",
    "ultraButton", "powerButton",
};

// Gives the preset box the name used in the table, going by its type. Other children report their
// component names; the caller replaces those of the meters, which it tells apart by order.
juce::String describe (juce::Component& child)
{
    if (dynamic_cast<PresetBox*> (&child) != nullptr)
        return "presetBox";

    return child.getName();
}
} // namespace

TEST_F (EditorWindow, EveryChildSitsAtItsDesignRectangleScaledByTheRatio)
{
    auto editor = open();

    for (const auto width : { 594, 1698, 424 })
    {
        // The cast truncates, so a width of 424 gives a height of 511.
        editor->setSize (width, (int) (width / (1698.0 / 2050.0)));
        const auto ratio = (float) width / 1698.0f;
        SCOPED_TRACE ("ratio " + juce::String (ratio));

        // The 32 controls, then the base class's corner resizer on top.
        ASSERT_EQ (editor->getNumChildComponents(), 33);
        EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (editor->getChildComponent (32)), nullptr);

        // Starts again for each width: the first meter met from the bottom up is the left one, the
        // second the right one.
        int meters = 0;
        for (int i = 0; i < 32; ++i)
        {
            auto& child = *editor->getChildComponent (i);
            auto name = describe (child);

            if (dynamic_cast<MeterComponent*> (&child) != nullptr)
                name = meters++ == 0 ? "leftMeter" : "rightMeter";

            EXPECT_EQ (name, stackingOrder[i]) << "child " << i;
            // The bounds stay in design units at all three window widths, and the transform alone
            // does the scaling. Code that moves a child must therefore use design coordinates, not
            // window pixels.
            EXPECT_EQ (child.getBounds(), designBoundsOf (stackingOrder[i])) << name;
            EXPECT_TRUE (child.getTransform() == juce::AffineTransform::scale (ratio)) << name;
            EXPECT_TRUE (child.isVisible()) << name;
        }
    }
}

TEST_F (EditorWindow, OverlappingControlsTakeTheClickOfTheOneOnTop)
{
    auto editor = open();
    // getComponentAt() finds nothing in a component that is not visible, and a new editor has not
    // been shown yet.
    editor->setVisible (true);

    for (const auto width : { 1698, 594 })
    {
        editor->setSize (width, (int) (width / (1698.0 / 2050.0)));
        const auto ratio = (float) width / 1698.0f;

        // Points in design units. Where controls overlap, the later one in the stacking order has
        // to win: Next Preset Button is added after Previous Preset Button, so it takes x = 1030,
        // while x = 1010 still belongs to the previous one.
        const struct { float x, y; const char* name; } points[] = {
            { 1030.0f, 100.0f, "Next Preset Button" },
            { 1010.0f, 100.0f, "Previous Preset Button" },
            { 1160.0f, 100.0f, "Delete Button" },
            { 1120.0f, 150.0f, "Save Button" },
            { 430.0f, 720.0f, "DriveButton" },
            { 1472.0f, 1600.0f, "LMFreqKnob" },
            { 300.0f, 1000.0f, "driveKnob" },
        };

        for (const auto& p : points)
        {
            // Scales the point to the window: at width 594, design point 1030, 100 becomes about
            // 360, 35.
            auto* hit = editor->getComponentAt (juce::Point<float> (p.x, p.y) * ratio);
            ASSERT_NE (hit, nullptr) << p.name;
            EXPECT_EQ (hit->getName(), p.name) << "at design " << p.x << ", " << p.y << ", width " << width;
        }
    }
}

TEST_F (EditorWindow, PaintsTheBackgroundOverTheWholeWindow)
{
    auto editor = open();
    // At the full design size the picture is drawn unscaled, so its pixels can be compared one to
    // one.
    editor->setSize (1698, 2050);

    const auto background = imageFromResource (BinaryData::DUN_A_backF_png, BinaryData::DUN_A_backF_pngSize);
    juce::Image drawn (juce::Image::ARGB, 1698, 2050, true);
    {
        // The inner scope ends the Graphics object before the pixels are read back.
        juce::Graphics g (drawn);
        // Calling paint() directly draws the editor's own content without its children, so no
        // control can cover the points checked.
        editor->paint (g);
    }

    // Two opposite corners and two points between them, enough to notice a shifted or cropped
    // background.
    for (const auto& p : { juce::Point<int> (0, 0), juce::Point<int> (5, 1000), juce::Point<int> (1697, 2049), juce::Point<int> (849, 1900) })
        EXPECT_EQ (drawn.getPixelAt (p.x, p.y), background.getPixelAt (p.x, p.y)) << p.toString();
}
