#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace duna
{
// A rotary knob drawn as one frame of a vertical film strip (frame 0 at the
// top), chosen from the slider's value and stretched over the slider's bounds.
// Everything else about the knob stays the framework's.
//
// The nine knob looks of the editor differ only in their strip and its frame
// counts, so they share this implementation.
class FilmStripKnobLook : public juce::LookAndFeel_V4
{
public:
    ~FilmStripKnobLook() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    // One-way strips show frame 0 at the minimum and frame `frameSteps` at the
    // maximum; every value above the minimum shows at least frame 1. A centred
    // (bidirectional) strip of 2 * half + 2 frames shows the centre in frame 0,
    // the steps below the centre in frames 1..half (the minimum in frame half)
    // and the steps above it in frames half + 2 .. 2 * half + 1, whose mirrored
    // half begins with a second copy of the centre that is never needed.
    static int frameForValue (double value, double minimum, double maximum,
                              int frameSteps, bool centred) noexcept;

    int getFrameCount() const noexcept { return frameCount; }
    const juce::Image& getStrip() const noexcept { return knobStrip; }

protected:
    FilmStripKnobLook (const void* pngData, int pngSize, int frameCount, int frameSteps, bool centred);

private:
    juce::Image knobStrip;
    const int frameCount;
    const int frameSteps;
    const bool centred;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmStripKnobLook)
};

// Input and output trims: centred strip, 130 frames.
class CustomLookAndFeelBI : public FilmStripKnobLook { public: CustomLookAndFeelBI(); };
// The small arc knob (dry/wet mix).
class CustomLookAndFeelKn : public FilmStripKnobLook { public: CustomLookAndFeelKn(); };
// The large red drive knob.
class CustomLookAndFeelA : public FilmStripKnobLook { public: CustomLookAndFeelA(); };
// The green shelf gain knobs.
class CustomLookAndFeelB : public FilmStripKnobLook { public: CustomLookAndFeelB(); };
// The white knobs: mid gains, bandwidths, low-pass and high-pass.
class CustomLookAndFeelC : public FilmStripKnobLook { public: CustomLookAndFeelC(); };
// The four-position shelf frequency selectors.
class CustomLookAndFeelD : public FilmStripKnobLook { public: CustomLookAndFeelD(); };
// The four-position drive type selector.
class CustomLookAndFeelE : public FilmStripKnobLook { public: CustomLookAndFeelE(); };
// The five-position mid frequency selectors.
class CustomLookAndFeelF : public FilmStripKnobLook { public: CustomLookAndFeelF(); };

} // namespace duna
