#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace duna
{
// Buttons drawn entirely from a two-frame image (two equal frames stacked
// vertically: off or up on top, on or down below). The owner assigns the image;
// assigning it does not repaint.

// A two-state switch: shows the frame of its toggle state, whatever the mouse does.
class Korvotogglebutton : public juce::ToggleButton
{
public:
    explicit Korvotogglebutton (const juce::String& componentName);
    ~Korvotogglebutton() override;

    juce::Image buttonImage;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Korvotogglebutton)
};

// A push button: shows its lower frame while held down. The frame fills the top
// half of the bounds only; the lower half stays clear but still takes clicks.
class KorvoCircuitSimpleButton : public juce::Button
{
public:
    explicit KorvoCircuitSimpleButton (const juce::String& componentName);
    ~KorvoCircuitSimpleButton() override;

    juce::Image buttonImage;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvoCircuitSimpleButton)
};

} // namespace duna
