// What each film-strip look draws, checked on rendered pixels: a knob of the
// frame's own size must show exactly the expected frame of its strip.

#include "support/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace duna;

using namespace duna::test;

namespace
{
// Renders sliders through the film-strip looks and compares the pixels with frames cut straight
// from the strip. A table drives the first test: each row builds its look, gives a slider the
// row's range and value, and names the frame that must appear. The other tests call the frame
// formula directly, pass misleading drawing arguments, stretch a frame over a larger slider and
// use a strip that does not decode. Looks are attached to sliders by plain pointer, so a look has
// to outlive the slider's use of it.
struct LookCase
{
    // Only labels the trace of a failing case; make decides which look is built.
    const char* look;
    // A factory rather than a look object, so the static table decodes no strips at start-up and
    // each case gets a fresh look.
    std::function<std::unique_ptr<FilmStripKnobLook>()> make;
    // The interval has to keep the value on its grid, because the slider snaps what it is given:
    // 0.1524 lies 524 steps of 0.0001 above 0.1 and survives.
    double minimum, maximum, interval;
    double value;
    int expectedFrame;
};

// Hides the concrete class behind the base type, so that one table can hold different looks. Look
// needs a default constructor.
template <typename Look>
std::function<std::unique_ptr<FilmStripKnobLook>()> makeLook()
{
    return [] { return std::make_unique<Look>(); };
}

// With 60 frames the expected frame is p * 59 rounded up, p being the value's share of the range:
// 50 of 100 gives 29.5, so frame 30. In the trim rows n is p * 128 rounded up; n up to 64 shows
// frame 64 - n, a larger n shows n + 1. At -11.9 n is 1 and the frame 63; at 0.1 n is 65 and the
// frame 66.
const LookCase lookCases[] = {
    // Dry mix, 0 to 100: only the exact minimum shows frame 0.
    { "Kn", makeLook<CustomLookAndFeelKn>(), 0.0, 100.0, 0.001, 0.0, 0 },
    { "Kn", makeLook<CustomLookAndFeelKn>(), 0.0, 100.0, 0.001, 0.001, 1 },
    { "Kn", makeLook<CustomLookAndFeelKn>(), 0.0, 100.0, 0.001, 50.0, 30 },
    { "Kn", makeLook<CustomLookAndFeelKn>(), 0.0, 100.0, 0.001, 100.0, 59 },
    // Drive, 0.1 to 1, at its default: p * 59 is about 3.435.
    { "A", makeLook<CustomLookAndFeelA>(), 0.1, 1.0, 0.0001, 0.1, 0 },
    { "A", makeLook<CustomLookAndFeelA>(), 0.1, 1.0, 0.0001, 0.1524, 4 },
    { "A", makeLook<CustomLookAndFeelA>(), 0.1, 1.0, 0.0001, 1.0, 59 },
    // Shelf gains, -16 to 16.
    { "B", makeLook<CustomLookAndFeelB>(), -16.0, 16.0, 0.001, -16.0, 0 },
    { "B", makeLook<CustomLookAndFeelB>(), -16.0, 16.0, 0.001, 0.0, 30 },
    { "B", makeLook<CustomLookAndFeelB>(), -16.0, 16.0, 0.001, 16.0, 59 },
    { "C", makeLook<CustomLookAndFeelC>(), -10.0, 10.0, 0.001, -10.0, 0 },
    { "C", makeLook<CustomLookAndFeelC>(), -10.0, 10.0, 0.001, 0.0, 30 },
    { "C", makeLook<CustomLookAndFeelC>(), -10.0, 10.0, 0.001, 10.0, 59 },
    // Selectors: one frame per whole value.
    { "D", makeLook<CustomLookAndFeelD>(), 0.0, 3.0, 1.0, 0.0, 0 },
    { "D", makeLook<CustomLookAndFeelD>(), 0.0, 3.0, 1.0, 1.0, 1 },
    { "D", makeLook<CustomLookAndFeelD>(), 0.0, 3.0, 1.0, 2.0, 2 },
    { "D", makeLook<CustomLookAndFeelD>(), 0.0, 3.0, 1.0, 3.0, 3 },
    { "E", makeLook<CustomLookAndFeelE>(), 0.0, 3.0, 1.0, 0.0, 0 },
    { "E", makeLook<CustomLookAndFeelE>(), 0.0, 3.0, 1.0, 3.0, 3 },
    { "F", makeLook<CustomLookAndFeelF>(), 0.0, 4.0, 1.0, 0.0, 0 },
    { "F", makeLook<CustomLookAndFeelF>(), 0.0, 4.0, 1.0, 2.0, 2 },
    { "F", makeLook<CustomLookAndFeelF>(), 0.0, 4.0, 1.0, 4.0, 4 },
    // Trims, -12 to 12, centred strip: the centre and the step just below it
    // show frame 0; above the centre the mirrored half runs from frame 66 to
    // the full arc in frame 129.
    { "BI", makeLook<CustomLookAndFeelBI>(), -12.0, 12.0, 0.1, -12.0, 64 },
    { "BI", makeLook<CustomLookAndFeelBI>(), -12.0, 12.0, 0.1, -11.9, 63 },
    { "BI", makeLook<CustomLookAndFeelBI>(), -12.0, 12.0, 0.1, -0.2, 1 },
    { "BI", makeLook<CustomLookAndFeelBI>(), -12.0, 12.0, 0.1, -0.1, 0 },
    { "BI", makeLook<CustomLookAndFeelBI>(), -12.0, 12.0, 0.1, 0.0, 0 },
    { "BI", makeLook<CustomLookAndFeelBI>(), -12.0, 12.0, 0.1, 0.1, 66 },
    { "BI", makeLook<CustomLookAndFeelBI>(), -12.0, 12.0, 0.1, 11.8, 128 },
    { "BI", makeLook<CustomLookAndFeelBI>(), -12.0, 12.0, 0.1, 11.9, 129 },
    { "BI", makeLook<CustomLookAndFeelBI>(), -12.0, 12.0, 0.1, 12.0, 129 },
};
} // namespace

TEST (KnobLooks, EachLookDrawsTheFrameOfTheValue)
{
    for (const auto& c : lookCases)
    {
        SCOPED_TRACE (juce::String (c.look) + " at " + juce::String (c.value));

        auto look = c.make();
        const auto& strip = look->getStrip();
        ASSERT_TRUE (strip.isValid());
        const auto frames = look->getFrameCount();
        // A remainder would make the slider height below differ from the real frame height, and
        // the pixel comparison would no longer be one to one.
        ASSERT_EQ (strip.getHeight() % frames, 0);

        juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (look.get());
        // The range goes in before the value: setValue clamps to the current range, so -16 would
        // be lost against the slider's default range.
        slider.setRange (c.minimum, c.maximum, c.interval);
        slider.setValue (c.value, juce::dontSendNotification);
        // Exactly one frame in size, so the frame is drawn unscaled and can be compared pixel by
        // pixel.
        slider.setSize (strip.getWidth(), strip.getHeight() / frames);

        const auto drawn = render (slider);
        slider.setLookAndFeel (nullptr);

        EXPECT_TRUE (samePixels (drawn, frameOf (strip, c.expectedFrame, frames)));

        // The strip's neighbouring frames must look different, or the check
        // above would prove nothing.
        for (const auto neighbour : { c.expectedFrame - 1, c.expectedFrame + 1 })
        {
            // The first and the last frame have only one neighbour; frame -1 or a frame past the
            // end cannot be cut out.
            if (neighbour >= 0 && neighbour < frames)
            {
                EXPECT_FALSE (samePixels (drawn, frameOf (strip, neighbour, frames))) << "frame " << neighbour;
            }
        }
    }
}

// Calls the static formula without a slider, because a slider would clamp or snap values such as
// -5, NaN or 0.5 + 1e-9 before they reached it.
TEST (KnobLooks, FrameFormulaEdges)
{
    struct Case { double value, minimum, maximum; int steps; bool centred; int frame; };
    // Rounding up is why 1e-12 already gives frame 1. An empty range gives frame 0 in both modes,
    // which on the centred strip is the middle position and not the minimum, frame 64.
    const Case cases[] = {
        { 0.0, 0.0, 1.0, 59, false, 0 },
        { 1e-12, 0.0, 1.0, 59, false, 1 },
        { 1.0, 0.0, 1.0, 59, false, 59 },
        // Outside the range or without one, the frame stays inside the strip.
        { -5.0, 0.0, 1.0, 59, false, 0 },
        { 7.0, 0.0, 1.0, 59, false, 59 },
        { 0.5, 1.0, 1.0, 59, false, 0 },
        { std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0, 59, false, 0 },
        { 0.5, 1.0, 1.0, 128, true, 0 },
        // The centred strip's two halves.
        { 0.0, 0.0, 1.0, 128, true, 64 },
        { 0.5, 0.0, 1.0, 128, true, 0 },
        { 0.5 + 1e-9, 0.0, 1.0, 128, true, 66 },
        { 1.0, 0.0, 1.0, 128, true, 129 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FilmStripKnobLook::frameForValue (c.value, c.minimum, c.maximum, c.steps, c.centred), c.frame)
            << c.value << " in " << c.minimum << ".." << c.maximum << (c.centred ? " centred" : "");
}

TEST (KnobLooks, DrawsAtTheSliderOriginWhateverTheGeometryArguments)
{
    CustomLookAndFeelKn look;
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange (0.0, 100.0);
    slider.setValue (50.0, juce::dontSendNotification);
    slider.setSize (64, 64);

    juce::Image image (juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g (image);
        // The position argument 0.9 contradicts the slider's value of 50: taken at its word it
        // would give 53.1 and frame 54. Frame 30 at the origin shows that the value comes from the
        // slider and that the offset 17, 9 is ignored.
        look.drawRotarySlider (g, 17, 9, 64, 64, 0.9f, 1.0f, 2.0f, slider);
    }

    EXPECT_TRUE (samePixels (image, frameOf (look.getStrip(), 30, 60)));
}

TEST (KnobLooks, StretchesTheFrameOverTheSlider)
{
    // A 64 x 64 frame in a 75 x 75 slider (the trims' size) fills it edge to edge.
    CustomLookAndFeelKn look;
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&look);
    slider.setRange (0.0, 100.0);
    slider.setValue (100.0, juce::dontSendNotification);
    slider.setSize (75, 75);

    const auto drawn = render (slider);
    slider.setLookAndFeel (nullptr);

    // The reference is scaled separately, so edge pixels may differ a little; hence a tolerance on
    // alpha instead of an exact comparison.
    const auto expected = frameOf (look.getStrip(), 59, 60).rescaled (75, 75, juce::Graphics::highResamplingQuality);
    auto maxDifference = 0;

    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 75; ++x)
            maxDifference = juce::jmax (maxDifference, std::abs ((int) drawn.getPixelAt (x, y).getAlpha()
                                                                 - (int) expected.getPixelAt (x, y).getAlpha()));

    EXPECT_LT (maxDifference, 64);
    // Guards against a faint frame for which an empty picture would also stay within the
    // tolerance.
    EXPECT_FALSE (isClear (drawn));
}

namespace
{
struct UndecodableLook : FilmStripKnobLook
{
    // 13 is the length of the text, so the decoder gets all of it and no terminator. The frame and
    // step counts are those of an ordinary 60-frame strip, which leaves the data as the only thing
    // wrong.
    UndecodableLook() : FilmStripKnobLook ("not a picture", 13, 60, 59, false) {}
};
} // namespace

TEST (KnobLooks, AStripThatDoesNotDecodeDrawsNothing)
{
    UndecodableLook look;
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&look);
    slider.setSize (64, 64);

    const auto drawn = render (slider);
    slider.setLookAndFeel (nullptr);

    EXPECT_TRUE (isClear (drawn));
}
