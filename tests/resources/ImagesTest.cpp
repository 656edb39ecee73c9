/*
 * Decodes the images and the font embedded in BinaryData and checks what they show, often pixel by
 * pixel. A picture with several states is one tall strip of equally high frames stacked from top
 * to bottom; a table records each strip's size and frame count, and frameOf cuts out one frame by
 * index. Beyond the general layout check, the tests pin down how the meter fills, how one knob
 * strip derives from another, how evenly knobs turn and which half of a two-state image is the lit
 * one.
 */
#include <BinaryData.h>
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace
{
// width and height describe the whole strip, so a frame is height / frames high: 3840 / 60 = 64
// for knob, 1295 / 5 = 259 for whitesmall. alpha tells whether the decoded image must have an
// alpha channel.
struct ImageSpec
{
    const char* name;
    const char* data;
    int size;
    int width;
    int height;
    int frames;
    bool alpha;
};

const std::vector<ImageSpec>& imageSpecs()
{
    static const std::vector<ImageSpec> specs {
        { "meter_led", BinaryData::meter_led_png, BinaryData::meter_led_pngSize, 4, 19740, 141, true },
        { "clip_led", BinaryData::clip_led_png, BinaryData::clip_led_pngSize, 4, 2, 1, false },
        { "ultrX", BinaryData::ultrX_png, BinaryData::ultrX_pngSize, 100, 174, 2, true },
        { "whitesmall", BinaryData::whitesmall_png, BinaryData::whitesmall_pngSize, 218, 1295, 5, true },
        { "Delete_60x60", BinaryData::Delete_60x60_png, BinaryData::Delete_60x60_pngSize, 60, 120, 2, true },
        { "DriveTypeKnob", BinaryData::DriveTypeKnob_png, BinaryData::DriveTypeKnob_pngSize, 240, 796, 4, true },
        { "GREENKNOB", BinaryData::GREENKNOB_png, BinaryData::GREENKNOB_pngSize, 273, 16800, 60, true },
        { "knob", BinaryData::knob_png, BinaryData::knob_pngSize, 64, 3840, 60, true },
        { "knob_bidirectional", BinaryData::knob_bidirectional_png, BinaryData::knob_bidirectional_pngSize, 64, 8320, 130, true },
        { "knob_reverse", BinaryData::knob_reverse_png, BinaryData::knob_reverse_pngSize, 64, 3840, 60, true },
        { "LeftPreset_60x60", BinaryData::LeftPreset_60x60_png, BinaryData::LeftPreset_60x60_pngSize, 60, 120, 2, true },
        { "PowerOnOff", BinaryData::PowerOnOff_png, BinaryData::PowerOnOff_pngSize, 119, 228, 2, true },
        { "RedKnob", BinaryData::RedKnob_png, BinaryData::RedKnob_pngSize, 381, 22200, 60, true },
        { "DUN_A_backF", BinaryData::DUN_A_backF_png, BinaryData::DUN_A_backF_pngSize, 1698, 2050, 1, false },
        { "RightPreset_60x60", BinaryData::RightPreset_60x60_png, BinaryData::RightPreset_60x60_pngSize, 60, 120, 2, true },
        { "Save_60x60", BinaryData::Save_60x60_png, BinaryData::Save_60x60_pngSize, 60, 120, 2, true },
        { "SmallGreenKnob", BinaryData::SmallGreenKnob_png, BinaryData::SmallGreenKnob_pngSize, 281, 828, 4, true },
        { "SwitchOnOff", BinaryData::SwitchOnOff_png, BinaryData::SwitchOnOff_pngSize, 100, 174, 2, true },
        { "WhiteKnob", BinaryData::WhiteKnob_png, BinaryData::WhiteKnob_pngSize, 235, 13440, 60, true },
    };
    return specs;
}

// Goes through JUCE's image cache, so tests that load the same resource can share one decoded
// image; treat the result as read-only. Data that cannot be decoded gives an invalid image.
juce::Image load (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// Cuts out one frame, counted from 0 at the top: frame 59 of knob starts at row 59 * 64 = 3776.
// frames must divide the height, or the division drops a remainder and later frames drift off
// their true start. The clipped image refers to the strip's pixels and does not copy them.
juce::Image frameOf (const juce::Image& strip, int frames, int index)
{
    const int h = strip.getHeight() / frames;
    return strip.getClippedImage ({ 0, index * h, strip.getWidth(), h });
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;

    return true;
}

// Compares column x of one image with column w - 1 - x of the other, so in a frame 64 wide column
// 0 meets column 63. Both images must have the same size; the caller passes frames of one strip.
bool mirroredPixels (const juce::Image& a, const juce::Image& b)
{
    const int w = a.getWidth();

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < w; ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (w - 1 - x, y).getARGB())
                return false;

    return true;
}

// The brightest fully or mostly opaque colour of a frame: what a lamp, lens or
// icon shows at its most lit.
juce::Colour brightest (const juce::Image& img)
{
    juce::Colour best;
    // Starting below 0 lets even a black pixel win at first. If no pixel has an alpha above 200,
    // the result is the default colour, transparent black.
    float bestBrightness = -1.0f;

    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
        {
            const auto c = img.getPixelAt (x, y);

            if (c.getAlpha() > 200 && c.getPerceivedBrightness() > bestBrightness)
            {
                bestBrightness = c.getPerceivedBrightness();
                best = c;
            }
        }

    return best;
}

juce::Colour colourAt (const juce::Image& img, int x, int y)
{
    return img.getPixelAt (x, y);
}

void expectNear (juce::Colour c, int r, int g, int b, int tolerance)
{
    EXPECT_NEAR (c.getRed(), r, tolerance);
    EXPECT_NEAR (c.getGreen(), g, tolerance);
    EXPECT_NEAR (c.getBlue(), b, tolerance);
}
} // namespace

TEST (Images, EveryImageDecodesWithItsSizeFrameLayoutAndAlpha)
{
    for (const auto& spec : imageSpecs())
    {
        SCOPED_TRACE (spec.name);
        const auto img = load (spec.data, spec.size);
        ASSERT_TRUE (img.isValid());
        EXPECT_EQ (img.getWidth(), spec.width);
        EXPECT_EQ (img.getHeight(), spec.height);
        // Keeps the integer division in frameOf exact for the frames cut out below.
        EXPECT_EQ (img.getHeight() % spec.frames, 0);
        EXPECT_EQ (img.hasAlphaChannel(), spec.alpha);

        // Transparent images are transparent where no control is drawn: the
        // corner of every frame (the meter strip is checked on its own).
        if (spec.alpha && std::string (spec.name) != "meter_led")
        {
            // The meter is left out because its last frame is lit up to the top row, so its corner
            // is not transparent there.
            for (int f = 0; f < spec.frames; ++f)
                ASSERT_EQ (frameOf (img, spec.frames, f).getPixelAt (0, 0).getAlpha(), 0) << "frame " << f;
        }
    }
}

// Frame f lights the bottom f of 140 rows and leaves the rest transparent, which takes 141 frames
// to cover 0 to 140 lit rows.
TEST (Images, MeterStripLightsOneMoreRowPerFrameInFixedColours)
{
    const auto strip = load (BinaryData::meter_led_png, BinaryData::meter_led_pngSize);
    ASSERT_EQ (strip.getHeight(), 141 * 140);

    // Colours of the rows of the full bar (frame 140), counted from the top.
    std::vector<juce::uint32> rowColour (140);
    // The full bar begins at row 140 * 140 = 19600 of the strip. Column 0 gives the reference
    // colour, and the loop below holds all four columns to it.
    for (int row = 0; row < 140; ++row)
        rowColour[(size_t) row] = strip.getPixelAt (0, 140 * 140 + row).getARGB();

    EXPECT_EQ (juce::Colour (rowColour[139]), juce::Colour (176, 183, 179));
    EXPECT_EQ (juce::Colour (rowColour[0]), juce::Colour (0, 225, 163));
    EXPECT_EQ (juce::Colour (rowColour[60]), juce::Colour (0, 225, 163)); // still teal well below the top

    for (int frame = 0; frame <= 140; ++frame)
        for (int row = 0; row < 140; ++row)
            for (int x = 0; x < 4; ++x)
            {
                const auto c = strip.getPixelAt (x, frame * 140 + row);

                // In frame 3, rows 0 to 136 must be transparent and 137 to 139 lit. Frame 0 has no
                // lit row, and frame 140 has no transparent one.
                if (row < 140 - frame)
                    ASSERT_EQ (c.getAlpha(), 0) << "frame " << frame << " row " << row;
                else
                    ASSERT_EQ (c.getARGB(), rowColour[(size_t) row]) << "frame " << frame << " row " << row;
            }
}

TEST (Images, ClipLightHasItsExactOpaquePixels)
{
    const auto img = load (BinaryData::clip_led_png, BinaryData::clip_led_pngSize);
    // Indexed by row, then column. A Colour built from three values is opaque, so the comparison
    // covers alpha as well.
    const juce::Colour expected[2][4] = {
        { { 255, 72, 72 }, { 255, 72, 72 }, { 255, 72, 72 }, { 200, 65, 66 } },
        { { 227, 68, 68 }, { 227, 68, 68 }, { 227, 68, 68 }, { 171, 60, 61 } },
    };

    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ (img.getPixelAt (x, y), expected[y][x]) << x << "," << y;
}

TEST (Images, ReverseAndBidirectionalStripsAreMadeFromTheirCounterparts)
{
    const auto forward = load (BinaryData::knob_png, BinaryData::knob_pngSize);
    const auto reverse = load (BinaryData::knob_reverse_png, BinaryData::knob_reverse_pngSize);
    const auto bidi = load (BinaryData::knob_bidirectional_png, BinaryData::knob_bidirectional_pngSize);

    for (int k = 0; k < 60; ++k)
        ASSERT_TRUE (samePixels (frameOf (reverse, 60, k), frameOf (forward, 60, 59 - k))) << "frame " << k;

    // The strip has two halves of 65 frames, and frame 65 + k mirrors frame k, up to 129 against
    // 64. For k = 0 this works together with the equality check that follows: a frame equal to its
    // own mirror image is symmetric.
    for (int k = 0; k <= 64; ++k)
        ASSERT_TRUE (mirroredPixels (frameOf (bidi, 130, 65 + k), frameOf (bidi, 130, k))) << "frame " << k;

    // The centre frame is symmetric (no arc), and the arc of frame 64 lies on the
    // left (minimum) side: its left half holds more light than its right half.
    EXPECT_TRUE (samePixels (frameOf (bidi, 130, 0), frameOf (bidi, 130, 65)));

    const auto full = frameOf (bidi, 130, 64);
    float left = 0, right = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x)
        {
            // Column x on the left is paired with 63 - x on the right, so x from 0 to 31 covers
            // both halves. Weighting by alpha keeps transparent pixels from counting as light.
            left += full.getPixelAt (x, y).getPerceivedBrightness() * full.getPixelAt (x, y).getFloatAlpha();
            right += full.getPixelAt (63 - x, y).getPerceivedBrightness() * full.getPixelAt (63 - x, y).getFloatAlpha();
        }
    EXPECT_GT (left, right * 1.5f);
}

TEST (Images, KnobFramesChangeInEvenSteps)
{
    // Neighbouring frames of a one-way strip differ by about the same amount all
    // the way round: no repeated frame, no jump.
    struct Strip { const char* name; const char* data; int size; int frames; };
    const Strip strips[] = {
        { "RedKnob", BinaryData::RedKnob_png, BinaryData::RedKnob_pngSize, 60 },
        { "GREENKNOB", BinaryData::GREENKNOB_png, BinaryData::GREENKNOB_pngSize, 60 },
        { "WhiteKnob", BinaryData::WhiteKnob_png, BinaryData::WhiteKnob_pngSize, 60 },
        { "knob", BinaryData::knob_png, BinaryData::knob_pngSize, 60 },
        { "SmallGreenKnob", BinaryData::SmallGreenKnob_png, BinaryData::SmallGreenKnob_pngSize, 4 },
        { "DriveTypeKnob", BinaryData::DriveTypeKnob_png, BinaryData::DriveTypeKnob_pngSize, 4 },
        { "whitesmall", BinaryData::whitesmall_png, BinaryData::whitesmall_pngSize, 5 },
    };

    for (const auto& s : strips)
    {
        SCOPED_TRACE (s.name);
        const auto img = load (s.data, s.size);
        std::vector<double> steps;

        // One read-only view serves all pixel reads of a strip. getPixelAt would set up its own
        // access for each pixel, and GREENKNOB alone has 273 * 16800 of them.
        const juce::Image::BitmapData pixels (img, juce::Image::BitmapData::readOnly);
        const int frameHeight = img.getHeight() / s.frames;
        auto lightAt = [&] (int x, int y)
        {
            const auto c = pixels.getPixelColour (x, y);
            return c.getPerceivedBrightness() * c.getFloatAlpha();
        };

        // Compares each frame with the next, giving 59 steps for 60 frames and 3 for 4. The last
        // frame is not compared with the first, as a one-way strip does not wrap around.
        for (int k = 0; k + 1 < s.frames; ++k)
        {
            double diff = 0;
            for (int y = 0; y < frameHeight; ++y)
                for (int x = 0; x < img.getWidth(); ++x)
                    diff += std::abs (lightAt (x, k * frameHeight + y) - lightAt (x, (k + 1) * frameHeight + y));
            steps.push_back (diff);
        }

        const auto [lo, hi] = std::minmax_element (steps.begin(), steps.end());
        // A repeated frame would give a step of 0, and a jump would stretch the ratio: with a
        // smallest step of 100, the largest must stay below 150.
        EXPECT_GT (*lo, 0.0);
        EXPECT_LT (*hi, *lo * 1.5);
    }
}

TEST (Images, TwoStateImagesShowOffOrUpOnTop)
{
    // Returns the top frame, then the bottom one, so the first name in each binding below is the
    // off or up state.
    auto frames = [] (const char* data, int size)
    {
        const auto img = load (data, size);
        return std::make_pair (frameOf (img, 2, 0), frameOf (img, 2, 1));
    };

    // The switch lamps: a grey-green window when off, lit cream or violet when on.
    {
        const auto [off, on] = frames (BinaryData::SwitchOnOff_png, BinaryData::SwitchOnOff_pngSize);
        // A frame is 100 wide and 174 / 2 = 87 high, so (50, 43) is its centre.
        expectNear (colourAt (off, 50, 43), 89, 97, 95, 12);
        expectNear (colourAt (on, 50, 43), 239, 225, 183, 12);
    }
    {
        const auto [off, on] = frames (BinaryData::ultrX_png, BinaryData::ultrX_pngSize);
        expectNear (colourAt (off, 50, 43), 89, 97, 95, 12);
        expectNear (colourAt (on, 50, 43), 235, 204, 241, 12);
    }
    // The power lens: dark red off, bright red on.
    {
        const auto [off, on] = frames (BinaryData::PowerOnOff_png, BinaryData::PowerOnOff_pngSize);
        const auto lensOff = colourAt (off, 59, 72), lensOn = colourAt (on, 59, 72);
        // More than twice as much red as green makes the lens red in both states; the bounds 140
        // and 200 keep dark and bright clearly apart.
        EXPECT_GT (lensOff.getRed(), lensOff.getGreen() * 2);
        EXPECT_LT (lensOff.getRed(), 140);
        EXPECT_GT (lensOn.getRed(), 200);
        EXPECT_GT (lensOn.getRed(), lensOn.getGreen() * 2);
    }
    // The preset icons: grey when up, light when held down.
    struct Icon { const char* name; const char* data; int size; int up; int down; };
    // The two numbers are the red values expected of the brightest nearly opaque pixel, first up,
    // then held down. The other channels are not compared.
    const Icon icons[] = {
        { "save", BinaryData::Save_60x60_png, BinaryData::Save_60x60_pngSize, 119, 217 },
        { "delete", BinaryData::Delete_60x60_png, BinaryData::Delete_60x60_pngSize, 100, 255 },
        { "left", BinaryData::LeftPreset_60x60_png, BinaryData::LeftPreset_60x60_pngSize, 119, 255 },
        { "right", BinaryData::RightPreset_60x60_png, BinaryData::RightPreset_60x60_pngSize, 119, 255 },
    };
    for (const auto& icon : icons)
    {
        SCOPED_TRACE (icon.name);
        const auto [up, down] = frames (icon.data, icon.size);
        EXPECT_NEAR (brightest (up).getRed(), icon.up, 3);
        EXPECT_NEAR (brightest (down).getRed(), icon.down, 3);
    }
}

TEST (Images, PresetFontLoadsAsItsOwnTypeface)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::VogieSemiBoldExpanded_ttf,
                                                             (size_t) BinaryData::VogieSemiBoldExpanded_ttfSize);
    ASSERT_NE (typeface, nullptr);
    // The family name shows that the embedded font itself was loaded and not a fallback.
    EXPECT_EQ (typeface->getName(), "Vogie");

    juce::Font font (typeface);
    font.setHeight (35.0f);
    EXPECT_GT (font.getStringWidthFloat ("Default"), 0.0f);
}
