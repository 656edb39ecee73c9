/*
 * Paints the preset box's text, the background and rows of its drop-down menu, and tooltips,
 * through callbacks JUCE makes as it lays out and draws those components. The constructor loads
 * one typeface from the embedded binary data; makePresetFont wraps it, and the box and the menu
 * rows each set the height on their own copy. A menu row is drawn by cutting strips off one
 * rectangle from both ends, so the order of those steps decides how much room the text gets.
 */
#include "editor/PresetLookAndFeel.h"

#include <BinaryData.h>

namespace duna
{
PresetLookAndFeel::PresetLookAndFeel()
    : presetTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::VogieSemiBoldExpanded_ttf,
                                                                (size_t) BinaryData::VogieSemiBoldExpanded_ttfSize))
{
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour::fromRGB (62, 64, 66));
}

PresetLookAndFeel::~PresetLookAndFeel() = default;

juce::Font PresetLookAndFeel::makePresetFont() const
{
    // Falls back to JUCE's default font when the typeface could not be created, so callers still
    // get a usable font.
    return presetTypeface != nullptr ? juce::Font (presetTypeface) : juce::Font();
}

void PresetLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colour::fromRGB (37, 51, 51));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerSize);
}

void PresetLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                           bool isSeparator, bool isActive, bool isHighlighted,
                                           bool isTicked, bool hasSubMenu,
                                           const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour*)
{
    if (isSeparator)
    {
        // The line is one pixel high and centred: a row 11 high gives 11 * 0.5 - 0.5 = 5, so 5
        // pixels lie above it and 5 below.
        auto r = area.reduced (5, 0);
        r.removeFromTop (juce::roundToInt (((float) r.getHeight() * 0.5f) - 0.5f));

        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (0.3f));
        g.fillRoundedRectangle (r.removeFromTop (1).toFloat(), cornerSize);
        return;
    }

    auto r = area.reduced (1);

    // Inactive items (the empty-folder entry) read as plainly as the others.
    if (isHighlighted && isActive)
    {
        g.setColour (juce::Colour::fromRGB (87, 97, 105));
        g.fillRoundedRectangle (r.toFloat(), cornerSize);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (juce::Colours::white);
    }

    // The side inset shrinks on narrow rows: 5 pixels from a width of 100 up, 3 at a width of 60.
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    auto font = makePresetFont();
    font.setHeight (juce::jmin (font.getHeight(), 30.0f));
    g.setFont (font);

    // Cut off even when there is neither icon nor tick, so that ticked and plain rows start their
    // text at the same x.
    const auto iconArea = r.removeFromLeft (juce::jmin (r.getWidth(), 15)).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (juce::jmin (r.getWidth(), 6));
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5.0f, 0.0f), true));
    }

    if (hasSubMenu)
    {
        // Cutting this strip before the text is drawn keeps the text clear of the arrow. An ascent
        // of 20 gives arrowH = 12: a strip 12 wide, with the arrow's tip 7.2 to the right of x.
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto halfH = (float) r.getCentreY();

        juce::Path path;
        path.startNewSubPath (x, halfH - arrowH * 0.5f);
        path.lineTo (x + arrowH * 0.6f, halfH);
        path.lineTo (x, halfH + arrowH * 0.5f);

        g.strokePath (path, juce::PathStrokeType (2.0f));
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1, 0.0f);

    if (shortcutKeyText.isNotEmpty())
    {
        auto smallFont = font;
        smallFont.setHeight (smallFont.getHeight() * 0.75f);
        smallFont.setHorizontalScale (0.95f);
        g.setFont (smallFont);

        g.drawText (shortcutKeyText, r, juce::Justification::centredLeft, true);
    }
}

juce::Font PresetLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makePresetFont().withHeight (comboBoxFontHeight);
}

juce::PopupMenu::Options PresetLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label&)
{
    // The menu opens a little to the right of the box's left edge and wider than
    // the box, so that long preset names fit.
    const auto b = box.getScreenBounds();

    // The offset and both widths are fixed distances that do not follow the box's width; the
    // position and the height do.
    return juce::PopupMenu::Options()
        .withMinimumWidth (800)
        .withTargetScreenArea ({ b.getX() + 50, b.getY(), 500, b.getHeight() });
}

CustomLookAndFeelTT::CustomLookAndFeelTT() = default;
CustomLookAndFeelTT::~CustomLookAndFeelTT() = default;

void CustomLookAndFeelTT::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font ("Arial", 18.0f, juce::Font::plain));
    // Drawn as one line, ended with an ellipsis if it is wider than the tooltip.
    g.drawText (text, 0, 0, width, height, juce::Justification::centred, true);
}

} // namespace duna
