/*
 * Paints two kinds of button by scaling one half of their image onto the component; they differ in
 * what picks the half, the lasting toggle state or the momentary press.
 */
#include "editor/ImageButtons.h"

namespace duna
{
Korvotogglebutton::Korvotogglebutton (const juce::String& name)
    : juce::ToggleButton (name)
{
}

Korvotogglebutton::~Korvotogglebutton() = default;

void Korvotogglebutton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto frameHeight = buttonImage.getHeight() / 2;
    // The highlight and press flags are left unnamed, so hovering or holding changes nothing until
    // the state flips.
    const auto sourceY = getToggleState() ? frameHeight : 0;

    g.drawImage (buttonImage, 0, 0, getWidth(), getHeight(),
                 0, sourceY, buttonImage.getWidth(), frameHeight, false);
}

KorvoCircuitSimpleButton::KorvoCircuitSimpleButton (const juce::String& name)
    : juce::Button (name)
{
}

KorvoCircuitSimpleButton::~KorvoCircuitSimpleButton() = default;

void KorvoCircuitSimpleButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    const auto frameHeight = buttonImage.getHeight() / 2;
    const auto sourceY = shouldDrawButtonAsDown ? frameHeight : 0;

    // Only the target height is halved here; the source is still one whole frame.
    g.drawImage (buttonImage, 0, 0, getWidth(), getHeight() / 2,
                 0, sourceY, buttonImage.getWidth(), frameHeight, false);
}

} // namespace duna
