#include "plugin/PluginProcessor.h"

void GuipluginAudioProcessor::loadDriveModels()
{
}

void GuipluginAudioProcessor::selectModel (int, bool)
{
}
