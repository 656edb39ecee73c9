#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstddef>

namespace duna
{
// Shows one frame of a vertical film strip (frame 0 at the top), picked from a
// level that another thread keeps updating. It polls the level 30 times a
// second; the writer never has to notify anyone.
class FilmStripComponent : public juce::Component,
                           public juce::Timer
{
public:
    // The level must outlive the component.
    FilmStripComponent (const std::atomic<float>* levelSource, float opacity);
    ~FilmStripComponent() override;

    // Starts the polling; numFrames must be at least 1.
    void setImage (juce::Image stripImage, size_t numFrames);

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // The strip covers the levels 0 to 0.5: the last frame stands for everything
    // from there up. Negative levels and NaN show frame 0.
    static int frameForLevel (float level, size_t numFrames) noexcept;

private:
    const std::atomic<float>* levelSource;
    juce::Image stripImage;
    size_t numFrames = 1;
    float opacity;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmStripComponent)
};

} // namespace duna
