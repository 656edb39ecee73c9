// The preset box's look: its menu items and background, its font, where its
// menu opens, and the tooltip look.

#include "support/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace duna;

using namespace duna::test;

namespace
{
// Calls the preset menu's and the tooltip's drawing methods directly on transparent images and
// checks single pixels, so no menu or window is opened. The helper draws one menu item and returns
// its image; the item tests vary its flags and text and probe the edges of what was painted.
// Because the image starts out clear, an alpha of 0 means that nothing was drawn there. The
// remaining tests check colours, font and menu placement through the look's own getters.
juce::Image drawItem (PresetLookAndFeel& look, juce::Rectangle<int> area, bool separator, bool active,
                      bool highlighted, const juce::String& text = "Preset")
{
    juce::Image image (juce::Image::ARGB, area.getRight() + 2, area.getBottom() + 2, true);
    juce::Graphics g (image);
    look.drawPopupMenuItem (g, area, separator, active, highlighted, false, false, text, {}, nullptr, nullptr);
    return image;
}
} // namespace

TEST (PresetLook, HighlightedItemFillsItsAreaLessOnePixel)
{
    PresetLookAndFeel look;
    // The empty text keeps glyphs out of the picture, so the probed pixels show the fill alone.
    // Less one pixel on each side, a 200 x 22 area leaves columns 1 to 198 and rows 1 to 20, and
    // the probes sit on both sides of those corners.
    const auto image = drawItem (look, { 0, 0, 200, 22 }, false, true, true, {});
    const auto highlight = juce::Colour::fromRGB (87, 97, 105);

    EXPECT_EQ (image.getPixelAt (1, 1), highlight);
    EXPECT_EQ (image.getPixelAt (198, 20), highlight);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (199, 21).getAlpha(), 0);

    // Not highlighted, or inactive: no fill at all.
    EXPECT_EQ (drawItem (look, { 0, 0, 200, 22 }, false, true, false, {}).getPixelAt (100, 10).getAlpha(), 0);
    EXPECT_EQ (drawItem (look, { 0, 0, 200, 22 }, false, false, true, {}).getPixelAt (100, 10).getAlpha(), 0);
}

TEST (PresetLook, ItemTextIsWhiteInTheTextColumnEvenWhenInactive)
{
    PresetLookAndFeel look;

    for (const auto active : { true, false })
    {
        // A row of wide letters gives strokes thick enough to contain fully covered pixels; thin
        // ones might show only blended edges.
        const auto image = drawItem (look, { 0, 0, 200, 22 }, false, active, false, "WWWWWWWW");
        int brightestInIconColumn = 0, whitePixels = 0;

        for (int y = 0; y < 22; ++y)
        {
            for (int x = 0; x < 200; ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                // Columns 0 to 20 are kept free for an icon, so any alpha there means the text
                // starts too far left. Further right only opaque pure white counts, which a dimmed
                // inactive item would not reach.
                if (x < 21)
                    brightestInIconColumn = juce::jmax (brightestInIconColumn, (int) pixel.getAlpha());
                else if (pixel.getAlpha() == 255 && pixel.getRed() == 255 && pixel.getGreen() == 255 && pixel.getBlue() == 255)
                    ++whitePixels;
            }
        }

        EXPECT_EQ (brightestInIconColumn, 0) << (active ? "active" : "inactive");
        EXPECT_GT (whitePixels, 20) << (active ? "active" : "inactive");
    }
}

TEST (PresetLook, SeparatorIsOneFaintLineAcrossTheMiddle)
{
    PresetLookAndFeel look;
    const auto image = drawItem (look, { 0, 0, 200, 9 }, true, true, false);
    const auto line = look.findColour (juce::PopupMenu::textColourId).withAlpha (0.3f);

    // Nine rows have a true middle, row 4, so the line falls on a single row and the others must
    // stay clear.
    for (int y = 0; y < 9; ++y)
        EXPECT_EQ (image.getPixelAt (100, y).getAlpha(), y == 4 ? line.getAlpha() : 0) << "row " << y;

    // The line is inset by five pixels at each end: of 200 columns it covers 5 to 194.
    EXPECT_EQ (image.getPixelAt (4, 4).getAlpha(), 0);
    EXPECT_NE (image.getPixelAt (5, 4).getAlpha(), 0);
    EXPECT_NE (image.getPixelAt (194, 4).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (195, 4).getAlpha(), 0);
}

TEST (PresetLook, MenuBackgroundBoxFontAndMenuPlacement)
{
    PresetLookAndFeel look;

    juce::Image background (juce::Image::ARGB, 30, 20, true);
    {
        juce::Graphics g (background);
        look.drawPopupMenuBackground (g, 30, 20);
    }
    // The corner is probed as well as the middle, which rules out a border. The painted colour
    // differs from the one registered under the background colour ID, checked below, so changing
    // one does not change the other.
    EXPECT_EQ (background.getPixelAt (0, 0), juce::Colour::fromRGB (37, 51, 51));
    EXPECT_EQ (background.getPixelAt (15, 10), juce::Colour::fromRGB (37, 51, 51));

    EXPECT_EQ (look.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0x00000000));
    EXPECT_EQ (look.findColour (juce::ComboBox::outlineColourId), juce::Colour (0x00000000));
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId), juce::Colour::fromRGB (62, 64, 66));

    juce::ComboBox box;
    const auto font = look.getComboBoxFont (box);
    EXPECT_FLOAT_EQ (font.getHeight(), 35.0f);
    // The name is read from the embedded font itself, so the check does not depend on how that
    // font spells its name.
    EXPECT_EQ (font.getTypefaceName(), juce::Font (juce::Typeface::createSystemTypefaceFor (
                                           BinaryData::VogieSemiBoldExpanded_ttf,
                                           (size_t) BinaryData::VogieSemiBoldExpanded_ttfSize)).getTypefaceName());

    box.setBounds (300, 200, 200, 60);
    juce::Label label;
    const auto options = look.getOptionsForComboBoxPopupMenu (box, label);
    // The box has no parent, so its screen area equals its bounds. The menu's target starts 50 to
    // the right of the box and is 300 wider: 300 becomes 350 and 200 becomes 500.
    EXPECT_EQ (options.getTargetScreenArea(), juce::Rectangle<int> (350, 200, 500, 60));
    EXPECT_EQ (options.getMinimumWidth(), 800);
    EXPECT_EQ (options.getTargetComponent(), nullptr);
}

TEST (PresetLook, TooltipIsWhiteOnBlack)
{
    CustomLookAndFeelTT look;
    juce::Image image (juce::Image::ARGB, 200, 30, true);
    {
        juce::Graphics g (image);
        look.drawTooltip (g, "Drive", 200, 30);
    }

    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (199, 29), juce::Colours::black);

    int white = 0;
    // Only the middle 60 of 200 columns are searched, so the text has to be roughly centred to be
    // found.
    for (int y = 0; y < 30; ++y)
        for (int x = 70; x < 130; ++x)
            if (image.getPixelAt (x, y) == juce::Colours::white)
                ++white;
    EXPECT_GT (white, 5);
}
