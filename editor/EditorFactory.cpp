// The processor declares createEditor(); its body lives here, above the
// processor, so that the processor's library never includes the editor. The two
// libraries are linked as one group (see the top CMakeLists.txt).

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

namespace duna
{
juce::AudioProcessorEditor* GuipluginAudioProcessor::createEditor()
{
    return new GuipluginAudioProcessorEditor (*this);
}

} // namespace duna
