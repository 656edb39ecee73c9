#pragma once

#include "models/DriveModel.h"
#include "plugin/DriveCatalogue.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

// The drive stage: per channel a neural model of one of four drive circuits,
// chosen by drive type, sample rate and Ultra Mode, run at the host rate or, in
// Ultra Mode, between an up- and a down-sampler. It owns both model banks (one
// per channel, so each channel has its own weights and recurrent state), the
// current and pending model of each channel, the two oversamplers and the
// model-change fade.
class DriveStage
{
public:
    // Every catalogued model is loaded; the two slots after them stay empty.
    static constexpr int numLoadedModels = duna::numDriveModels;
    static constexpr int numModelSlots = numLoadedModels + 2;

    // Loads every model file into both banks. A malformed model file throws.
    // The countdown is the processor's, shared with the editor's switches.
    explicit DriveStage (std::atomic<int>& transitionCountdown);

    // Makes the model for the drive type, rate and Ultra Mode current at once
    // (no fade), clears its state, and builds both oversamplers for the spec.
    void prepare (const juce::dsp::ProcessSpec& spec, int driveType, bool ultraMode);

    // Clears the current models' recurrent state and the oversamplers' filters.
    void reset() noexcept;

    // The oversamplers' latency in whole samples (0 where Ultra Mode runs at
    // the host rate); only the Ultra Mode path has it.
    int getUltraLatency() const noexcept { return ultraLatency; }

    // Called every processed block: a change of drive type or Ultra Mode since
    // the last one picks the new models and starts the fade toward them.
    void followSelection (int driveType, bool ultraMode);

    // Runs the current models over the first numChannels channels of block. In
    // Ultra Mode the block is oversampled around them, and the dry share goes
    // through a second oversampler of the same kind: its filters delay the dry
    // share exactly as the processed share is delayed, so the mix stays aligned.
    void process (juce::dsp::AudioBlock<float>& block, juce::dsp::AudioBlock<float>& dryBlock,
                  int numChannels, bool ultraMode, float drive) noexcept;

    // One block's step of the model-change fade on the processed share: out over
    // four blocks, four silent blocks in which the pending models are swapped in
    // and settle, in again over four. Returns true for the block of the swap.
    bool processFade (juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

private:
    void loadDriveModels();
    void selectModel (int slot, bool immediately);
    void runModels (float* channel0, float* channel1, int numSamples, float drive) noexcept;
    bool applyTransitionStep (int countdown, juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    std::atomic<int>& transitionCountdown;

    std::array<DriveModel, numModelSlots> leftModels;
    std::array<DriveModel, numModelSlots> rightModels;

    DriveModel* currentLeftModel = nullptr;
    DriveModel* currentRightModel = nullptr;
    DriveModel* pendingLeftModel = nullptr;
    DriveModel* pendingRightModel = nullptr;
    bool modelIsConditioned = false;
    bool modelSelected = false;
    bool modelChangePending = true;
    bool lastUltraMode = false;
    int lastDriveType = 0;

    // Base-2 logarithm of the Ultra Mode oversampling ratio.
    int oversamplingFactor = 1;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    std::unique_ptr<juce::dsp::Oversampling<float>> dryOversampler;
    int ultraLatency = 0;

    // True while every sample the dry oversampler has been given since it was
    // last cleared was +0. Its filters then hold nothing but +0, and a block of
    // +0 leaves them so and comes out as +0, which the dry block already holds:
    // such a block need not go through it at all.
    bool dryOversamplerSilent = true;

    // Stands in for a block with fewer channels than the oversamplers were built for.
    juce::AudioBuffer<float> oversamplingScratch;

    double preparedSampleRate = 0.0;
    int preparedChannels = 0;

    friend struct ProcessorTestAccess;
};
