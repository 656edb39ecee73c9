#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace duna::host
{

// A short stereo groove (drums, bass and chords) synthesized in code, so the
// renderer has something musical to play through the plug-in when no input file
// is at hand. Always the same samples: the noise sources use a fixed seed.
constexpr double demoClipSampleRate = 48000.0;

juce::AudioBuffer<float> makeDemoClip();

} // namespace duna::host
