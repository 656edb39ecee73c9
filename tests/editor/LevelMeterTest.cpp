// The level meters: which frame of the LED strip a level shows, and when the
// clip light is lit.

#include "support/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace duna;

using namespace duna::test;

namespace
{
juce::Image meterStrip()
{
    return imageFromResource (BinaryData::meter_led_png, BinaryData::meter_led_pngSize);
}

// Lit rows counted from the bottom of a 4 x 140 rendering; frame k lights k rows.
int litRows (const juce::Image& drawn)
{
    int rows = 0;
    for (int y = drawn.getHeight() - 1; y >= 0 && drawn.getPixelAt (0, y).getAlpha() != 0; --y)
        ++rows;
    return rows;
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

TEST (LevelMeter, FrameOfEachLevel)
{
    const auto strip = meterStrip();
    ASSERT_EQ (strip.getWidth(), 4);
    ASSERT_EQ (strip.getHeight(), 19740);

    const struct { float level; int frame; } cases[] = {
        { -0.3f, 0 },
        { 0.0f, 0 },
        { 0.0035f, 0 },
        { 0.0036f, 1 },
        { 0.25f, 70 },
        { 0.4964f, 139 },
        { 0.4965f, 140 },
        { 0.5f, 140 },
        { 1.0f, 140 },
        { 100.0f, 140 },
        { 3.0e38f, 140 },
        { infinity, 140 },
        { -infinity, 0 },
        { notANumber, 0 },
    };

    std::atomic<float> level { 0.0f };
    FilmStripComponent bar (&level, 1.0f);
    bar.setImage (strip, 141);
    bar.setSize (4, 140);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("level " + juce::String (c.level, 6));
        EXPECT_EQ (FilmStripComponent::frameForLevel (c.level, 141), c.frame);

        level = c.level;
        const auto drawn = render (bar);
        EXPECT_EQ (litRows (drawn), c.frame);
        EXPECT_TRUE (samePixels (drawn, frameOf (strip, c.frame, 141)));
    }
}

TEST (LevelMeter, StripWhoseHeightIsNotAMultipleOfItsFrameCount)
{
    // Seven rows, three frames: two rows a frame, the last row never shows.
    juce::Image strip (juce::Image::ARGB, 1, 7, true);
    const juce::Colour rows[] = { juce::Colours::red, juce::Colours::red, juce::Colours::green, juce::Colours::green,
                                  juce::Colours::blue, juce::Colours::blue, juce::Colours::white };
    for (int y = 0; y < 7; ++y)
        strip.setPixelAt (0, y, rows[y]);

    std::atomic<float> level { 1.0f };
    FilmStripComponent bar (&level, 1.0f);
    bar.setImage (strip, 3);
    bar.setSize (1, 2);

    const auto drawn = render (bar);
    EXPECT_EQ (drawn.getPixelAt (0, 0), juce::Colours::blue);
    EXPECT_EQ (drawn.getPixelAt (0, 1), juce::Colours::blue);
}

TEST (LevelMeter, StripWithoutAnImageNeverTicksOrDraws)
{
    std::atomic<float> level { 0.3f };
    FilmStripComponent bar (&level, 1.0f);
    bar.setSize (4, 140);

    EXPECT_FALSE (bar.isTimerRunning());
    EXPECT_TRUE (isClear (render (bar)));

    bar.setImage (meterStrip(), 141);
    EXPECT_TRUE (bar.isTimerRunning());
    EXPECT_EQ (bar.getTimerInterval(), 33);
}

TEST (LevelMeter, ClipLight)
{
    // The single-precision value nearest to the threshold lies just above it.
    const auto nearest = (float) MeterComponent::peakClipThreshold;
    ASSERT_GT ((double) nearest, MeterComponent::peakClipThreshold);
    const auto below = std::nextafter (nearest, 0.0f);

    const struct { float peak, rms; bool lit; } cases[] = {
        { 0.0f, 0.0f, false },
        { nearest, 0.0f, true },
        { below, 0.0f, false },
        { 0.3f, 1.0f, false },
        { 0.3f, std::nextafter (1.0f, 2.0f), true },
        { 0.3f, notANumber, false },
        { notANumber, 0.2f, false },
        { notANumber, 1.5f, true },
        { infinity, 0.0f, true },
        { -1.0f, 0.0f, false },
    };

    std::atomic<float> peak { 0.0f }, rms { 0.0f };
    MeterComponent meter (&peak, &rms);
    meter.setBounds (0, 0, 32, 147);
    auto* light = meter.getChildComponent (0);
    ASSERT_NE (dynamic_cast<juce::ImageComponent*> (light), nullptr);

    // Lit until the first tick decides.
    EXPECT_TRUE (light->isVisible());

    for (const auto& c : cases)
    {
        peak = c.peak;
        rms = c.rms;
        meter.timerCallback();
        EXPECT_EQ (light->isVisible(), c.lit) << "peak " << c.peak << ", rms " << c.rms;
    }
}

TEST (LevelMeter, LayoutAndWhatItShows)
{
    std::atomic<float> peak { 0.25f }, rms { 0.0f };
    MeterComponent meter (&peak, &rms);
    meter.setBounds (0, 0, 32, 147);

    ASSERT_EQ (meter.getNumChildComponents(), 3);
    EXPECT_EQ (meter.getChildComponent (0)->getBounds(), juce::Rectangle<int> (0, -63, 32, 147));
    EXPECT_EQ (meter.getChildComponent (1)->getBounds(), juce::Rectangle<int> (0, 0, 32, 147));
    EXPECT_EQ (meter.getChildComponent (2)->getBounds(), juce::Rectangle<int> (0, 0, 32, 147));

    // The clip light, scaled to 32 x 16 and centred in its box, sits at the top.
    auto drawn = render (meter);
    EXPECT_GT (drawn.getPixelAt (16, 8).getRed(), 150);
    EXPECT_EQ (drawn.getPixelAt (16, 30).getAlpha(), 0);

    // With the light out, a peak of 0.25 lights the lower half at half opacity
    // and the RMS bar draws nothing.
    meter.timerCallback();
    drawn = render (meter);
    EXPECT_EQ (drawn.getPixelAt (16, 8).getAlpha(), 0);
    EXPECT_EQ (drawn.getPixelAt (16, 60).getAlpha(), 0);
    EXPECT_NEAR (drawn.getPixelAt (16, 140).getAlpha(), 128, 2);

    // The RMS bar is drawn opaque over the peak bar.
    rms = 0.25f;
    drawn = render (meter);
    EXPECT_EQ (drawn.getPixelAt (16, 140).getAlpha(), 255);
}
