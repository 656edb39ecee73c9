/*
 * Builds the text and the dialog that tell the user no audio device is open. The message is empty
 * while a device is open, so a caller can use it to decide whether to show anything. The dialog
 * carries the warning icon type, and that type is what makes the look paint its own box instead of
 * JUCE's.
 */
#include "plugin/AudioDeviceNotice.h"

namespace duna
{
juce::String missingAudioDeviceMessage (juce::AudioDeviceManager& deviceManager)
{
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        return {};

    // These are kinds of driver, not devices, so a kind is named even when it has no device to
    // offer.
    juce::StringArray kinds;
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        kinds.add (type->getTypeName());

    return "DUNA could not open an audio device, so it cannot play or record anything.\n\n"
           "Looked for: " + (kinds.isEmpty() ? juce::String ("no kind of audio device is available") : kinds.joinIntoString (", "))
           + ".\n\nConnect a sound card, or start JACK (PipeWire's JACK will do), then choose a device "
             "under Options > Audio/MIDI Settings.";
}

void NoticeLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                      const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    if (alert.getAlertType() != juce::MessageBoxIconType::WarningIcon)
    {
        LookAndFeel_V4::drawAlertBox (g, alert, textArea, textLayout);
        return;
    }

    // Outline, background and text as JUCE's look draws them. AlertWindow keeps
    // the left 80 pixels free of text for an icon; the icon sits in them with
    // margins instead of reaching out of the dialog.
    constexpr float cornerSize = 4.0f;
    constexpr int iconSpace = 80;
    constexpr int iconSize = 48;

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    // The background starts one pixel in, so the outline drawn before it stays visible; the clip
    // also keeps the icon and text off it.
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    // Level with the title, which starts 30 pixels down.
    const juce::Rectangle<float> iconArea ((float) (bounds.getX() + (iconSpace - iconSize) / 2), 26.0f,
                                           (float) iconSize, (float) iconSize);

    // With bounds starting at 1, the icon spans 17 to 65 across and 26 to 74 down.
    juce::Path icon;
    icon.addTriangle (iconArea.getCentreX(), iconArea.getY(), iconArea.getRight(), iconArea.getBottom(),
                      iconArea.getX(), iconArea.getBottom());
    // Rounded before the mark is added, so that only the triangle's corners change.
    icon = icon.createPathWithRoundedCorners (5.0f);

    // The mark is cut out of the triangle, in its wider lower part.
    juce::GlyphArrangement mark;
    // Drops the top 12 of 48 pixels, leaving 36 for a mark 32.4 high.
    const auto markArea = iconArea.withTrimmedTop (iconArea.getHeight() * 0.25f);
    mark.addFittedText ({ markArea.getHeight() * 0.9f, juce::Font::bold }, "!", markArea.getX(), markArea.getY(),
                        markArea.getWidth(), markArea.getHeight(), juce::Justification::centred, 1);
    mark.createPath (icon);
    // Even-odd filling leaves a hole where the mark lies inside the triangle, whichever way the
    // glyph's outline runs.
    icon.setUsingNonZeroWinding (false);

    // Alpha 0x66 is 40 percent, so the background shows through.
    g.setColour (juce::Colour (0x66ff2a00));
    g.fillPath (icon);

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, juce::Rectangle<int> (bounds.getX() + iconSpace, 30, bounds.getWidth(),
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20).toFloat());
}

std::unique_ptr<juce::AlertWindow> createMissingAudioDeviceDialog (const juce::String& message,
                                                                   juce::LookAndFeel& look,
                                                                   juce::Component* associatedComponent)
{
    auto dialog = std::make_unique<juce::AlertWindow> ("No audio device", message,
                                                       juce::MessageBoxIconType::WarningIcon, associatedComponent);
    dialog->setLookAndFeel (&look);
    // Escape and Return both press the button, which closes the dialog with result 0.
    dialog->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
    return dialog;
}
} // namespace duna
