#pragma once

#include "dsp/ChannelView.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace duna
{
// One JUCE IIR filter per channel, all sharing one coefficient object, run
// straight on the channels' sample pointers: what ProcessorDuplicator does,
// without building multi-channel blocks and contexts around every block, which
// costs more than the filtering itself when host blocks are a few samples long.
template <typename SampleType>
class ChannelIirFilters
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<SampleType>;

    // Shared by every channel's filter; assign to *coefficients, then prepare.
    const typename Coefficients::Ptr coefficients { new Coefficients() };

    // One filter for each of spec.numChannels channels, states cleared.
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        if (filters.size() > spec.numChannels)
            filters.erase (filters.begin() + (std::ptrdiff_t) spec.numChannels, filters.end());

        while (filters.size() < spec.numChannels)
            filters.emplace_back (coefficients);

        for (auto& filter : filters)
            filter.reset();
    }

    void reset() noexcept
    {
        for (auto& filter : filters)
            filter.reset();
    }

    int getNumChannels() const noexcept { return (int) filters.size(); }

    // Filters the block's channels in place, up to the prepared ones
    // (single precision; a double-precision user runs processChannel).
    void process (const ChannelView& block) noexcept
    {
        static_assert (std::is_same_v<SampleType, float>);
        const auto numChannels = std::min (block.numChannels, getNumChannels());

        for (int channel = 0; channel < numChannels; ++channel)
            processChannel (channel, block[channel], block.numSamples);
    }

    // Filters samples in place with the filter of a prepared channel.
    void processChannel (int channel, SampleType* samples, int numSamples) noexcept
    {
        juce::dsp::AudioBlock<SampleType> block (&samples, 1, (size_t) numSamples);
        filters[(size_t) channel].process (juce::dsp::ProcessContextReplacing<SampleType> (block));
    }

private:
    using Filter = juce::dsp::IIR::Filter<SampleType>;

    // Held by value: one pointer fewer to follow to a filter's state and
    // coefficients, which a block of a few samples reads about as often as its
    // samples, often after other work has pushed them out of the cache.
    std::vector<Filter> filters;
};

} // namespace duna
