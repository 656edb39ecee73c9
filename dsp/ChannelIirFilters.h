#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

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
        filters.removeRange ((int) spec.numChannels, filters.size());

        while ((juce::uint32) filters.size() < spec.numChannels)
            filters.add (new juce::dsp::IIR::Filter<SampleType> (coefficients));

        for (auto* filter : filters)
            filter->reset();
    }

    void reset() noexcept
    {
        for (auto* filter : filters)
            filter->reset();
    }

    int getNumChannels() const noexcept { return filters.size(); }

    // Filters the first numChannels channels in place, up to the prepared ones.
    void process (SampleType* const* channels, int numChannels, int numSamples) noexcept
    {
        numChannels = std::min (numChannels, filters.size());

        for (int channel = 0; channel < numChannels; ++channel)
            processChannel (channel, channels[channel], numSamples);
    }

    // Filters samples in place with the filter of a prepared channel.
    void processChannel (int channel, SampleType* samples, int numSamples) noexcept
    {
        juce::dsp::AudioBlock<SampleType> block (&samples, 1, (size_t) numSamples);
        filters.getUnchecked (channel)->process (juce::dsp::ProcessContextReplacing<SampleType> (block));
    }

private:
    juce::OwnedArray<juce::dsp::IIR::Filter<SampleType>> filters;
};
