#pragma once

#include <array>
#include <cstddef>

namespace duna
{

// The equaliser's bands in the order the signal passes them, between the
// one-pole high-pass and low-pass. Every per-band array is indexed by these.
enum EqualiserBand : std::size_t
{
    lowShelfBand,
    lowMidBand,
    highMidBand,
    highBand
};

inline constexpr std::size_t numEqualiserBands = 4;

// Each band's frequency (Hz) at each position of its frequency knob:
// lowShelfFrequencies, lowMidFrequencies, highMidFrequencies and
// highBandFrequencies, from facts/equaliser.json, which also holds the labels
// printed around the knobs. A knob value equal to no position leaves the band
// at the frequency it had.
#include "facts/EqualiserFrequencies.inc"

// At this position the high band's frequency follows its gain, from the table's
// frequency at 0 dB by this much per 16 dB: 8 kHz at -16 dB to 12 kHz at +16 dB.
inline constexpr std::size_t highBandGainFollowingPosition = 2;
inline constexpr double highBandFollowingHzPer16Db = 2000.0;

// The low shelf and the high band take their Q from their gain:
// |0.1 + slope * dB / 16|. The slopes are differences formed in single
// precision (0.3f - 0.1f, 0.566927f - 0.1f), which is why the high band's sits
// one float step above 0.2 and keeps its Q just above 0 at -8 dB; the low
// shelf's top position has a slope one step lower than the others.
inline constexpr float highBandQSlope = 0.20000002f;
inline constexpr float lowShelfQSlope = 0.46692702f;
inline constexpr float lowShelfTopPositionQSlope = 0.466927f;

} // namespace duna
