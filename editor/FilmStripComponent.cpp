/*
 * Draws the strip frame that matches a level written elsewhere. setImage() stores the strip and
 * starts the timer, each tick requests a repaint, and paint() loads the level only then, so the
 * picture follows the value current at drawing time.
 */
#include "editor/FilmStripComponent.h"

namespace duna
{
FilmStripComponent::FilmStripComponent (const std::atomic<float>* source, float opacityToUse)
    : levelSource (source), opacity (opacityToUse)
{
}

FilmStripComponent::~FilmStripComponent() = default;

void FilmStripComponent::setImage (juce::Image newStripImage, size_t newNumFrames)
{
    jassert (newNumFrames >= 1);
    stripImage = std::move (newStripImage);
    // The assertion above is gone in release builds; this keeps paint() from dividing by zero.
    numFrames = juce::jmax ((size_t) 1, newNumFrames);
    startTimerHz (30);
}

void FilmStripComponent::timerCallback()
{
    repaint();
}

int FilmStripComponent::frameForLevel (float level, size_t frames) noexcept
{
    const auto lastFrame = (int) frames - 1;
    const auto level0 = level > 0.0f ? level : 0.0f; // NaN fails the test too
    // With 141 frames, level 0.25 gives 70.5 and so frame 70; level 0.5 gives 141, which is no
    // longer below 141, and so frame 140.
    const auto x = level0 * (float) frames * 2.0f;

    // Decided in floating point, so that no huge or infinite product ever
    // reaches the conversion to int.
    if (! (x < (float) frames))
        return lastFrame;

    return juce::jmin ((int) x, lastFrame);
}

void FilmStripComponent::paint (juce::Graphics& g)
{
    if (stripImage.isNull())
        return;

    const auto frame = frameForLevel (levelSource->load(), numFrames);
    // Whole rows only: a remainder of the division stays undrawn at the bottom of the strip.
    const auto frameHeight = stripImage.getHeight() / (int) numFrames;

    g.setOpacity (opacity);
    g.drawImage (stripImage, 0, 0, getWidth(), getHeight(),
                 0, frame * frameHeight, stripImage.getWidth(), frameHeight, false);
}

} // namespace duna
