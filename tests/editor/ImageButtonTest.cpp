// The image buttons draw the frame of their state, pixel for pixel when their
// bounds equal the frame.

#include "support/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace duna;

using namespace duna::test;

namespace
{
// One switch picture in one combination of toggle state and mouse state.
struct SwitchCase
{
    // Only labels the trace; the picture that gets drawn is strip.
    const char* image;
    juce::Image strip;
    bool on;
    // Must make no difference to the result: the expected frame depends on the toggle state alone.
    bool held;
};
} // namespace

TEST (ImageButtons, SwitchShowsTheFrameOfItsToggleStateOnly)
{
    const auto switchImage = imageFromResource (BinaryData::SwitchOnOff_png, BinaryData::SwitchOnOff_pngSize);
    const auto power = imageFromResource (BinaryData::PowerOnOff_png, BinaryData::PowerOnOff_pngSize);
    const auto ultra = imageFromResource (BinaryData::ultrX_png, BinaryData::ultrX_pngSize);

    const SwitchCase cases[] = {
        { "SwitchOnOff", switchImage, false, false },
        { "SwitchOnOff", switchImage, true, false },
        { "SwitchOnOff", switchImage, false, true },
        { "SwitchOnOff", switchImage, true, true },
        { "PowerOnOff", power, false, false },
        { "PowerOnOff", power, true, false },
        { "ultrX", ultra, false, true },
        { "ultrX", ultra, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.image) + (c.on ? " on" : " off") + (c.held ? ", held down" : ""));
        ASSERT_TRUE (c.strip.isValid());

        Korvotogglebutton button ("switch");
        button.buttonImage = c.strip;
        // Half the strip's height is exactly one frame, so nothing is scaled and the pixels can be
        // compared directly.
        button.setSize (c.strip.getWidth(), c.strip.getHeight() / 2);
        button.setToggleState (c.on, juce::dontSendNotification);

        // Sets the pressed look without a click, which would flip the toggle state under test.
        if (c.held)
            button.setState (juce::Button::buttonDown);

        const auto drawn = render (button);
        EXPECT_TRUE (samePixels (drawn, frameOf (c.strip, c.on ? 1 : 0, 2)));
        // Also proves that the two frames differ. With identical frames, the check above would
        // pass whichever one was drawn.
        EXPECT_FALSE (samePixels (drawn, frameOf (c.strip, c.on ? 0 : 1, 2)));
    }
}

TEST (ImageButtons, PushButtonShowsItsLowerFrameWhileHeldInTheTopHalf)
{
    const struct { const char* name; const char* data; int size; } images[] = {
        { "Save", BinaryData::Save_60x60_png, BinaryData::Save_60x60_pngSize },
        { "Delete", BinaryData::Delete_60x60_png, BinaryData::Delete_60x60_pngSize },
        { "LeftPreset", BinaryData::LeftPreset_60x60_png, BinaryData::LeftPreset_60x60_pngSize },
        { "RightPreset", BinaryData::RightPreset_60x60_png, BinaryData::RightPreset_60x60_pngSize },
    };

    for (const auto& image : images)
    {
        const auto strip = imageFromResource (image.data, image.size);
        ASSERT_TRUE (strip.isValid()) << image.name;

        for (const auto held : { false, true })
        {
            SCOPED_TRACE (juce::String (image.name) + (held ? " held" : " up"));

            KorvoCircuitSimpleButton button ("button");
            button.buttonImage = strip;
            // The button is as high as the whole strip, but just one 60 by 60 frame is drawn, in
            // its top half.
            button.setSize (60, 120);
            // The button that is not held is put in the hover state, so this also shows that
            // hovering keeps the upper frame.
            button.setState (held ? juce::Button::buttonDown : juce::Button::buttonOver);

            const auto drawn = render (button);
            // A clipped image is a view into the larger one; createCopy() turns it into an image
            // of its own, the size of one frame.
            EXPECT_TRUE (samePixels (drawn.getClippedImage ({ 0, 0, 60, 60 }).createCopy(), frameOf (strip, held ? 1 : 0, 2)));
            EXPECT_FALSE (samePixels (drawn.getClippedImage ({ 0, 0, 60, 60 }).createCopy(), frameOf (strip, held ? 0 : 1, 2)));
            EXPECT_TRUE (isClear (drawn.getClippedImage ({ 0, 60, 60, 60 })));
        }
    }
}

TEST (ImageButtons, PushButtonInTheEditorsBoundsLeavesItsLowerHalfClear)
{
    KorvoCircuitSimpleButton button ("Save Button");
    button.buttonImage = imageFromResource (BinaryData::Save_60x60_png, BinaryData::Save_60x60_pngSize);
    // An odd height splits unevenly: 133 / 2 is cut to 66, so the picture fills rows 0 to 65 and
    // the 67 rows from 66 on stay clear.
    button.setSize (66, 133);

    const auto drawn = render (button);
    // The frame is scaled from 60 to 66 pixels here, so the test asks whether anything was drawn
    // instead of comparing pixels.
    EXPECT_FALSE (isClear (drawn.getClippedImage ({ 0, 0, 66, 66 })));
    EXPECT_TRUE (isClear (drawn.getClippedImage ({ 0, 66, 66, 67 })));
}

TEST (ImageButtons, OddImageHeightDropsTheLastRow)
{
    // Three rows: frame height 1, so the on frame is row 1 and row 2 never shows.
    juce::Image strip (juce::Image::ARGB, 1, 3, true);
    strip.setPixelAt (0, 0, juce::Colours::red);
    strip.setPixelAt (0, 1, juce::Colours::green);
    strip.setPixelAt (0, 2, juce::Colours::blue);

    Korvotogglebutton button ("switch");
    button.buttonImage = strip;
    // The size of one frame, so the single pixel drawn is the row that was picked.
    button.setSize (1, 1);
    button.setToggleState (true, juce::dontSendNotification);

    // Blue would mean that the frame was taken from the bottom of the strip, and red that the
    // toggle state was ignored.
    EXPECT_EQ (render (button).getPixelAt (0, 0), juce::Colours::green);
}

TEST (ImageButtons, WithoutAnImageNothingIsDrawnButClicksStillCount)
{
    Korvotogglebutton button ("switch");
    button.setSize (100, 87);
    button.setVisible (true);
    // With no picture set, painting has to leave the surface fully transparent, without a fallback
    // such as a default button background.
    EXPECT_TRUE (isClear (render (button)));

    click (button);
    // The toggle state belongs to the button and not to its picture, so the click flips it all the
    // same.
    EXPECT_TRUE (button.getToggleState());

    KorvoCircuitSimpleButton push ("push");
    push.setSize (66, 133);
    push.setVisible (true);
    int clicks = 0;
    push.onClick = [&] { ++clicks; };
    EXPECT_TRUE (isClear (render (push)));

    click (push);
    EXPECT_EQ (clicks, 1);
    // The push button reports the click through onClick but does not stay on.
    EXPECT_FALSE (push.getToggleState());

    // The lower half draws nothing but is still part of the button.
    EXPECT_TRUE (push.hitTest (30, 120));
}
