// What the Standalone can show without a sound card: the kinds of audio device
// it offers, and its message when none could be opened.

#include "plugin/AudioDeviceNotice.h"

#include <gtest/gtest.h>

using namespace duna;

namespace
{
juce::StringArray deviceTypeNames (juce::AudioDeviceManager& manager)
{
    juce::StringArray names;
    for (auto* type : manager.getAvailableDeviceTypes())
        names.add (type->getTypeName());
    return names;
}
} // namespace

TEST (StandaloneAudio, OffersJackBesideAlsa)
{
    juce::AudioDeviceManager manager;
    const auto names = deviceTypeNames (manager);

    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ");
}

TEST (StandaloneAudio, SaysSoWhenNoAudioDeviceIsOpen)
{
    juce::AudioDeviceManager manager;
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr);

    const auto message = duna::missingAudioDeviceMessage (manager);
    EXPECT_TRUE (message.contains ("could not open an audio device")) << message;
    EXPECT_TRUE (message.contains ("Looked for: ALSA, JACK")) << message;
    EXPECT_TRUE (message.contains ("Options > Audio/MIDI Settings")) << message;
}

namespace
{
// Where a dialog's snapshot shows the warning icon: the box around its reddish
// pixels (the text, the button and the background are grey or blue-grey).
juce::Rectangle<int> warningIconBox (const juce::Image& image)
{
    juce::Rectangle<int> box;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            if (c.getRed() > juce::jmax (c.getGreen(), c.getBlue()) + 40)
                box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
        }

    return box;
}

bool hasLightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                return true;
    return false;
}
} // namespace

TEST (StandaloneAudio, NoAudioDeviceDialogShowsItsWarningIconWholeBesideTheText)
{
    juce::AudioDeviceManager manager;
    duna::NoticeLookAndFeel look;
    const auto dialog = duna::createMissingAudioDeviceDialog (duna::missingAudioDeviceMessage (manager), look, nullptr);
    ASSERT_GT (dialog->getWidth(), 200) << "no screen to lay the dialog out on";

    const auto image = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, 1.0f);
    const auto icon = warningIconBox (image);

    // Whole: clear of every edge of the dialog, and of its usual size.
    ASSERT_FALSE (icon.isEmpty());
    EXPECT_GE (icon.getX(), 8) << icon.toString();
    EXPECT_GE (icon.getY(), 8) << icon.toString();
    EXPECT_LE (icon.getRight(), image.getWidth() - 8) << icon.toString();
    EXPECT_LE (icon.getBottom(), image.getHeight() - 8) << icon.toString();
    EXPECT_GE (icon.getWidth(), 40) << icon.toString();
    EXPECT_GE (icon.getHeight(), 40) << icon.toString();

    // Beside the text: no text in the icon's box, and the title to its right.
    EXPECT_FALSE (hasLightPixels (image, icon));
    EXPECT_TRUE (hasLightPixels (image, { icon.getRight(), icon.getY(), image.getWidth() - icon.getRight(), icon.getHeight() }));
}
