/*
 * Turns each row of parameterTable into a switch or a ranged float parameter, keeping the table's
 * order, for the constructor to build the parameter tree from.
 */
#include "plugin/PluginProcessor.h"

#include "plugin/ParameterTable.h"

namespace duna
{
juce::AudioProcessorValueTreeState::ParameterLayout GuipluginAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& facts : parameterTable)
    {
        // The length is passed along because a string_view does not promise a terminating zero.
        const juce::String id (facts.id.data(), facts.id.size());
        const juce::ParameterID parameterId { id, 0 };

        // For a switch, a default of exactly 0 means off and other values mean on.
        if (facts.isSwitch)
            layout.add (std::make_unique<juce::AudioParameterBool> (
                parameterId, facts.name, facts.defaultValue != 0.0f, juce::AudioParameterBoolAttributes().withLabel (id)));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                parameterId, facts.name, juce::NormalisableRange<float> (facts.start, facts.end, facts.step),
                facts.defaultValue, juce::AudioParameterFloatAttributes().withLabel (id)));
    }

    return layout;
}

} // namespace duna
