#include "plugin/PluginProcessor.h"

#include "presets/StateBlobValidator.h"

#include <cmath>

namespace duna
{
void GuipluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A host may ask on its own thread while the message thread flushes values
    // into the tree: copyState flushes and copies under the tree's own lock, so
    // the blob neither tears nor misses a change made since the last flush.
    juce::ValueTree state;

    {
        const juce::ScopedLock lock (stateLock);
        state = valueTreeState->copyState();
    }

    juce::MemoryOutputStream stream (destData, false);
    state.writeToStream (stream);
}

void GuipluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Session chunks and preset files come from anywhere: data that JUCE's
    // reader could not take safely is ignored like data that holds no tree.
    if (sizeInBytes <= 0 || ! StateBlobValidator::isAcceptable (data, (size_t) sizeInBytes))
        return;

    auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);

    if (! tree.isValid())
        return;

    // A value that is not a number would pass through the range clamp unchanged
    // and reach the audio path; without a value a parameter takes its default.
    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    for (auto child : tree)
        if (valueTreeState->getParameter (child.getProperty (idProperty).toString()) != nullptr
            && child.hasProperty (valueProperty)
            && ! std::isfinite ((double) child.getProperty (valueProperty)))
            child.removeProperty (valueProperty, nullptr);

    const juce::ScopedLock lock (stateLock);
    valueTreeState->replaceState (tree);
}

} // namespace duna
