#include "editor/MeterComponent.h"

#include <BinaryData.h>

namespace duna
{
namespace
{
constexpr size_t meterStripFrames = 141;

// The light's box reaches this far above the meter; the image, scaled to the
// meter's width and centred in the box, lands at the meter's top edge.
constexpr int clipLedOffset = 63;
} // namespace

MeterComponent::MeterComponent (const std::atomic<float>* peak, const std::atomic<float>* rms)
    : peakLevel (peak),
      rmsLevel (rms),
      clipLed (juce::String()),
      peakStrip (peak, 0.5f),
      rmsStrip (rms, 1.0f)
{
    clipLed.setImage (juce::ImageCache::getFromMemory (BinaryData::clip_led_png, BinaryData::clip_led_pngSize));
    addAndMakeVisible (clipLed);

    const auto strip = juce::ImageCache::getFromMemory (BinaryData::meter_led_png, BinaryData::meter_led_pngSize);
    peakStrip.setImage (strip, meterStripFrames);
    rmsStrip.setImage (strip, meterStripFrames);

    addAndMakeVisible (peakStrip);
    addAndMakeVisible (rmsStrip);

    startTimerHz (30);
}

MeterComponent::~MeterComponent() = default;

void MeterComponent::resized()
{
    clipLed.setBounds (0, -clipLedOffset, getWidth(), getHeight());
    peakStrip.setBounds (0, 0, getWidth(), getHeight());
    rmsStrip.setBounds (0, 0, getWidth(), getHeight());
}

void MeterComponent::timerCallback()
{
    // No hold time: the light goes out at the first tick without an overload.
    // NaN compares false on both sides and leaves it off.
    const auto clipping = (double) peakLevel->load() > peakClipThreshold
                          || rmsLevel->load() > 1.0f;

    clipLed.setVisible (clipping);
}

} // namespace duna
