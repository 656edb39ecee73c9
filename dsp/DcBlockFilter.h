#pragma once

#include "dsp/ChannelIirFilters.h"
#include "dsp/ChannelView.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace duna
{
// fixedHighPassHz, from facts/drive.json: the drive models are trained with
// the same filter after them.
#include "facts/FixedHighPass.inc"

// The fixed 7 Hz high-pass of the signal chain, one filter per channel, run with
// double-precision coefficients and state. Its poles lie within a few parts in
// ten thousand of z = 1, where single-precision state amplifies its own rounding
// into a low-frequency residual that depends on the signal's whole history.
class DcBlockFilter
{
public:
    static constexpr double cutoffHz = fixedHighPassHz;

    using Coefficients = juce::dsp::IIR::Coefficients<double>;

    // The coefficients for a sample rate. Where the single-precision Butterworth
    // design that the chain has always used is a stable high-pass with its corner
    // at 7 Hz, it is kept, so the low end sounds as it always has (44.1 to
    // 96 kHz among others). At high rates that design rounds its poles onto or
    // beyond the unit circle; there the design is made in double precision.
    static Coefficients::Ptr designFor (double sampleRate);

    // True when the filter's poles lie strictly inside the unit circle and its
    // gain at 7 Hz is within 0.1 dB of the Butterworth corner, -3.01 dB.
    static bool isSoundDesign (const Coefficients& coefficients, double sampleRate);

    // Designs for the rate, sizes the filters for spec.numChannels channels and
    // the scratch for spec.maximumBlockSize samples, and clears the states.
    void prepare (const juce::dsp::ProcessSpec& spec);

    void reset() noexcept { filters.reset(); }

    // Filters the first numChannels channels in place, up to the prepared ones.
    void process (const ChannelView& block) noexcept;

    const Coefficients& getCoefficients() const noexcept { return *filters.coefficients; }

private:
    ChannelIirFilters<double> filters;
    std::vector<double> scratch;
};

} // namespace duna
