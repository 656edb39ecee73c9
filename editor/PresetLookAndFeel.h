#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace duna
{
// The preset box and its menu: the box draws no background or outline, so only
// its text and arrow show over the editor's background; its text and the menu's
// items use the embedded preset font; the menu is dark with its own highlight.
class PresetLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PresetLookAndFeel();
    ~PresetLookAndFeel() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted,
                            bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    static constexpr float comboBoxFontHeight = 35.0f;

private:
    juce::Font makePresetFont() const;

    float cornerSize = 0.0f;
    juce::Typeface::Ptr presetTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLookAndFeel)
};

// Tooltips as white text on black.
class CustomLookAndFeelTT : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeelTT();
    ~CustomLookAndFeelTT() override;

    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeelTT)
};

} // namespace duna
