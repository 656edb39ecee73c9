/*
 * Turns a slider's value into a frame of a film strip and draws it. drawRotarySlider() hands the
 * slider's value and range to frameForValue() and cuts the resulting frame out of the strip. The
 * concrete looks at the end only supply an image with its frame and step counts, which must agree
 * with each other.
 */
#include "editor/KnobLooks.h"

#include <BinaryData.h>

#include <cmath>

namespace duna
{
FilmStripKnobLook::FilmStripKnobLook (const void* pngData, int pngSize, int numFrames, int steps, bool isCentred)
    : knobStrip (juce::ImageCache::getFromMemory (pngData, pngSize)),
      frameCount (numFrames),
      frameSteps (steps),
      centred (isCentred)
{
    jassert (frameCount > 0);
    // A one-way strip has a frame for each step plus the minimum (59 + 1 = 60); a centred one also
    // holds the second centre (128 + 2 = 130).
    jassert (centred ? frameCount == frameSteps + 2 : frameCount == frameSteps + 1);
}

FilmStripKnobLook::~FilmStripKnobLook() = default;

int FilmStripKnobLook::frameForValue (double value, double minimum, double maximum,
                                      int frameSteps, bool centred) noexcept
{
    // An empty range has no proportion; the first frame (the centre of a
    // centred strip) is as good as any.
    if (! (maximum > minimum))
        return 0;

    auto proportion = (value - minimum) / (maximum - minimum);

    // The negated test also catches NaN, which would otherwise reach the conversion to int.
    if (! (proportion > 0.0))
        proportion = 0.0;
    else if (proportion > 1.0)
        proportion = 1.0;

    // The ceiling makes frame 0 the minimum alone: the knob leaves its resting
    // picture as soon as the value leaves the minimum.
    const auto step = (int) std::ceil (proportion * (double) frameSteps);

    if (! centred)
        return step;

    // With 128 steps, half is 64: step 64 shows frame 0, step 0 frame 64, step 65 frame 66 and
    // step 128 frame 129. Frame 65, the spare centre, is skipped.
    const auto half = frameSteps / 2;
    return step <= half ? half - step : step + 1;
}

// The position the framework passes in would include a skew set on the slider; it is ignored, and
// the frame follows the plain value within its range.
void FilmStripKnobLook::drawRotarySlider (juce::Graphics& g, int, int, int width, int height,
                                          float, float, float, juce::Slider& slider)
{
    if (knobStrip.isNull())
        return;

    const auto frame = frameForValue (slider.getValue(), slider.getMinimum(), slider.getMaximum(),
                                      frameSteps, centred);
    const auto frameHeight = knobStrip.getHeight() / frameCount;
    // Multiplied before dividing, so that rounding does not add up along the strip: at 1000 rows
    // and 60 frames, frame 59 starts at row 983, whereas 59 x 16 would give 944.
    const auto sourceY = (frame * knobStrip.getHeight()) / frameCount;

    g.drawImage (knobStrip, 0, 0, width, height, 0, sourceY, knobStrip.getWidth(), frameHeight, false);
}

// 128 steps over 130 frames; the one-way looks below have one step fewer than frames.
CustomLookAndFeelBI::CustomLookAndFeelBI()
    : FilmStripKnobLook (BinaryData::knob_bidirectional_png, BinaryData::knob_bidirectional_pngSize, 130, 128, true) {}

CustomLookAndFeelKn::CustomLookAndFeelKn()
    : FilmStripKnobLook (BinaryData::knob_png, BinaryData::knob_pngSize, 60, 59, false) {}

CustomLookAndFeelA::CustomLookAndFeelA()
    : FilmStripKnobLook (BinaryData::RedKnob_png, BinaryData::RedKnob_pngSize, 60, 59, false) {}

CustomLookAndFeelB::CustomLookAndFeelB()
    : FilmStripKnobLook (BinaryData::GREENKNOB_png, BinaryData::GREENKNOB_pngSize, 60, 59, false) {}

CustomLookAndFeelC::CustomLookAndFeelC()
    : FilmStripKnobLook (BinaryData::WhiteKnob_png, BinaryData::WhiteKnob_pngSize, 60, 59, false) {}

CustomLookAndFeelD::CustomLookAndFeelD()
    : FilmStripKnobLook (BinaryData::SmallGreenKnob_png, BinaryData::SmallGreenKnob_pngSize, 4, 3, false) {}

CustomLookAndFeelE::CustomLookAndFeelE()
    : FilmStripKnobLook (BinaryData::DriveTypeKnob_png, BinaryData::DriveTypeKnob_pngSize, 4, 3, false) {}

CustomLookAndFeelF::CustomLookAndFeelF()
    : FilmStripKnobLook (BinaryData::whitesmall_png, BinaryData::whitesmall_pngSize, 5, 4, false) {}

} // namespace duna
