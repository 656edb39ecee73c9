/*
 * Fills both model banks from the JSON files embedded in the binary, and chooses which slot of
 * them is to run. Left and right move together: one slot index picks the same network from each
 * bank. A choice takes effect at once, or waits in the pending pointers while the countdown runs
 * the fade. Loading has to come first, since selecting does not check that a slot was filled.
 */
#include "plugin/PluginProcessor.h"

#include <BinaryData.h>

void GuipluginAudioProcessor::loadDriveModels()
{
    struct ModelFile
    {
        const char* data;
        int size;
    };

    // File k is the file of slot k: the four drive types of each rate family in turn.
    const ModelFile files[numLoadedModels] = {
        { BinaryData::API_44_json, BinaryData::API_44_jsonSize },
        { BinaryData::NEVE_44_json, BinaryData::NEVE_44_jsonSize },
        { BinaryData::TRI_44_json, BinaryData::TRI_44_jsonSize },
        { BinaryData::PEN_44_json, BinaryData::PEN_44_jsonSize },
        { BinaryData::API_48_json, BinaryData::API_48_jsonSize },
        { BinaryData::NEVE_48_json, BinaryData::NEVE_48_jsonSize },
        { BinaryData::TRI_48_json, BinaryData::TRI_48_jsonSize },
        { BinaryData::PEN_48_json, BinaryData::PEN_48_jsonSize },
        { BinaryData::API_88_json, BinaryData::API_88_jsonSize },
        { BinaryData::NEVE_88_json, BinaryData::NEVE_88_jsonSize },
        { BinaryData::TRI_88_json, BinaryData::TRI_88_jsonSize },
        { BinaryData::PEN_88_json, BinaryData::PEN_88_jsonSize },
        { BinaryData::API_96_json, BinaryData::API_96_jsonSize },
        { BinaryData::NEVE_96_json, BinaryData::NEVE_96_jsonSize },
        { BinaryData::TRI_96_json, BinaryData::TRI_96_jsonSize },
        { BinaryData::PEN_96_json, BinaryData::PEN_96_jsonSize },
        { BinaryData::API_192_json, BinaryData::API_192_jsonSize },
        { BinaryData::NEVE_192_json, BinaryData::NEVE_192_jsonSize },
        { BinaryData::TRI_192_json, BinaryData::TRI_192_jsonSize },
        { BinaryData::PEN_192_json, BinaryData::PEN_192_jsonSize },
    };

    std::array<juce::MemoryBlock, numLoadedModels> blocks;

    // For example, k = 6 carries TRI_48_json to slot 6 of both banks: second rate family, third
    // drive type, 1 * 4 + 2.
    for (size_t k = 0; k < blocks.size(); ++k)
        blocks[k] = juce::MemoryBlock (files[k].data, (size_t) files[k].size);

    // Each channel gets its own copy of the weights and its own recurrent state.
    for (size_t k = 0; k < blocks.size(); ++k)
    {
        leftModels[k].loadFromJson (blocks[k]);
        rightModels[k].loadFromJson (blocks[k]);
    }
}

void GuipluginAudioProcessor::selectModel (int slot, bool immediately)
{
    // A negative slot, or one of the two past the loaded models, is turned away before anything
    // changes, so the previous selection stays.
    if (! juce::isPositiveAndBelow (slot, numLoadedModels))
        return;

    pendingLeftModel = &leftModels[(size_t) slot];
    pendingRightModel = &rightModels[(size_t) slot];

    if (immediately)
    {
        currentLeftModel = pendingLeftModel;
        currentRightModel = pendingRightModel;
        // Both banks load a slot from the same file, so the left model's input size answers for
        // the right one too.
        modelIsConditioned = currentLeftModel->inputSize > 1;
        // Ends a fade under way; a caller that wants a fade-in must store its countdown after this
        // call.
        transitionCountdown.store (0);
    }
    else
    {
        // The fade swaps the pending slots in at its silent point.
        transitionCountdown.store (12);
    }

    modelSelected = true;
}
