#pragma once

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <BinaryData.h>

namespace duna::test
{

// Points the editor's settings file at a fresh folder of its own for the life
// of the object, then back at the suite's default (see EditorTestSupport.cpp).
class ScopedSettingsFolder
{
public:
    ScopedSettingsFolder();
    ~ScopedSettingsFolder();

    juce::File getFile() const;
    void writeRatio (const juce::String& text) const;
    juce::String readRatio() const;

    juce::File folder;
};

juce::Image render (juce::Component&);

inline juce::Image imageFromResource (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// Frame `index` of a strip of `frameCount` equal frames, as its own image.
juce::Image frameOf (const juce::Image& strip, int index, int frameCount);

bool samePixels (const juce::Image& a, const juce::Image& b);

// Leaves the model-change fade away from its start, where a prepare leaves it,
// so that a test sees whether something restarts it; returns the countdown.
inline int fadeAwayFromItsStart (GuipluginAudioProcessor& processor)
{
    processor.prepareToPlay (48000.0, 512);
    return processor.getTransitionCountdown();
}

// True when every pixel is fully transparent.
bool isClear (const juce::Image&);

// Synthesised mouse gestures, delivered straight to the component.
void press (juce::Component&, juce::Point<float> at);
void release (juce::Component&, juce::Point<float> at, juce::Point<float> downAt);
void moveWhileDown (juce::Component&, juce::Point<float> from, juce::Point<float> to);
void drag (juce::Component&, juce::Point<float> from, juce::Point<float> to);
void click (juce::Button&);

} // namespace duna::test
