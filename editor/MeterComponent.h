#pragma once

#include "editor/FilmStripComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace duna
{
// One channel's level meter: a clip light under two LED bars drawn from the
// same strip, the peak envelope half transparent over it and the RMS level
// opaque on top. The levels are only ever read.
class MeterComponent : public juce::Component,
                       public juce::Timer
{
public:
    // Both levels must outlive the meter.
    MeterComponent (const std::atomic<float>* peakLevel, const std::atomic<float>* rmsLevel);
    ~MeterComponent() override;

    void resized() override;

    // Decides the clip light; runs 30 times a second.
    void timerCallback() override;

    // Just below the level that fills the peak bar (about 139.4 of its 140 rows).
    static constexpr double peakClipThreshold = 0.494273;

private:
    const std::atomic<float>* peakLevel;
    const std::atomic<float>* rmsLevel;
    juce::ImageComponent clipLed;
    FilmStripComponent peakStrip;
    FilmStripComponent rmsStrip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterComponent)
};

} // namespace duna
