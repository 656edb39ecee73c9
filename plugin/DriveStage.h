#pragma once

#include "dsp/ChannelIirFilters.h"
#include "dsp/ChannelView.h"
#include "dsp/DcBlockFilter.h"
#include "dsp/LastConversion.h"
#include "dsp/SmoothedGain.h"
#include "models/DriveModel.h"
#include "plugin/BlockDelay.h"
#include "plugin/DriveCatalogue.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

namespace duna
{
namespace chaintest
{
struct ProcessorTestAccess;
}

// The drive stage, everything the Drive, Drive Type, Ultra Mode and drive
// switch settings act on: the drive pre-gain; per channel a neural model of one
// of four drive circuits, chosen by drive type, sample rate and Ultra Mode, run
// at the host rate or, in Ultra Mode, between an up- and a down-sampler (the
// dry share then goes through a second one, or a whole-sample delay, so the mix
// stays aligned); the fixed filters after the models, which they were trained
// with; the fade that hides a change of model; and the make-up that undoes the
// drive type's loudness.
//
// It owns both model banks (one per channel, so each channel has its own
// weights and recurrent state), the current and pending model of each channel
// and the two oversamplers. The chain calls its steps where they belong in the
// signal order: startBlock, the pre-gain in the input trim's pass, process
// after it, processFade after the equaliser, the make-up in the mix.
class DriveStage
{
public:
    // Every catalogued model is loaded; the two slots after them stay empty.
    static constexpr int numLoadedModels = numDriveModels;
    static constexpr int numModelSlots = numLoadedModels + 2;

    // The model-change fade, in host blocks: the processed share fades out,
    // stays silent while the new models take over and settle, and fades in.
    static constexpr int fadeOutBlocks = 4;
    static constexpr int silentBlocks = 4;
    static constexpr int fadeInBlocks = 4;
    static constexpr int transitionBlocks = fadeOutBlocks + silentBlocks + fadeInBlocks;

    // After prepare the processed share comes in over the fade-in's last
    // blocks, from a quarter of its level.
    static constexpr int countdownAfterPrepare = fadeInBlocks - 1;

    // The drive settings of a block, as the parameters give them.
    struct Settings
    {
        bool enabled = false;   // the drive switch: pre-gain, models and make-up run
        bool ultraMode = false;
        int driveType = 0;      // -1 for a value that names no type
        float drive = 0.1f;     // the Drive knob, 0.1 to 1
    };

    // Loads every model file into both banks. A malformed model file throws.
    DriveStage();

    // Stored only: prepare makes the model for them current at once, and
    // startBlock follows a change since the last block with the fade.
    void setSettings (const Settings& newSettings) noexcept { settings = newSettings; }

    // Makes the model for the settings' drive type, the rate and Ultra Mode
    // current (no fade, its state cleared), builds both oversamplers, sizes the
    // delays to their latency, prepares the filters and gains, and leaves the
    // fade on its last blocks.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears every signal state: models, oversamplers, delays, fixed filters.
    void reset() noexcept;

    // What releasing the processor's resources clears: the fixed filters. The
    // models keep their states, as the next prepare may make another one current.
    void release() noexcept;

    // The latency of the chain the settings select: the oversamplers' in Ultra
    // Mode, in whole samples (0 where Ultra Mode runs at the host rate), else none.
    int getLatencySamples() const noexcept { return settings.ultraMode ? ultraLatency : 0; }
    int getUltraLatency() const noexcept { return ultraLatency; }

    // Restarts the model-change fade from its beginning at the next block. Any thread.
    void startTransition() noexcept { transitionCountdown.store (transitionBlocks); }

    //==============================================================================
    // One processed block's steps, in the chain's order.

    // Follows a change of drive type or Ultra Mode since the last processed
    // block (the new models become pending and the fade starts), and sets the
    // pre-gain's and the make-up's targets.
    void startBlock() noexcept;

    // The pre-gain in front of the models. The chain applies it in the same
    // pass over the samples as the input trim, after the trim.
    SmoothedGain& preGain() noexcept { return driveGain; }

    // With the drive on, runs the current models over the processed channels
    // (oversampled in Ultra Mode, the dry share through the dry oversampler);
    // with it off in Ultra Mode, delays both shares by the oversamplers'
    // latency instead. Then the fixed filters on the processed channels.
    void process (const ChannelView& processed, const ChannelView& dry) noexcept;

    // One block's step of the model-change fade on the processed share: out
    // over fadeOutBlocks, silentBlocks in which the pending models are swapped
    // in and settle, in again over fadeInBlocks. The fixed DC filter starts
    // afresh with the new models.
    void processFade (const ChannelView& processed) noexcept;

    // The make-up, applied in the mix to the processed share after the wet
    // level; null while the drive is off (its target follows the knobs anyway).
    SmoothedGain* makeup() noexcept { return settings.enabled ? &makeupGain : nullptr; }

    //==============================================================================
    // A block that skips the chain (power off, host bypass) keeps the latency
    // that Ultra Mode reports: the same delay as the dry share's, so switching
    // between them is seamless.
    void passUnprocessed (const ChannelView& block) noexcept;
    void clearUnprocessedDelay() noexcept { inputDelay.reset(); }

    //==============================================================================
    // What the stage holds, for tests and measurements. Slots are bank indices,
    // -1 for none.
    int currentSlot (int channel) const noexcept;
    int pendingSlot (int channel) const noexcept;
    bool isModelSelected() const noexcept { return modelSelected; }
    bool isModelConditioned() const noexcept { return modelIsConditioned; }
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    size_t getOversamplingRatio() const noexcept { return oversampler->getOversamplingFactor(); }
    size_t getDryOversamplingRatio() const noexcept { return dryOversampler->getOversamplingFactor(); }
    int getTransitionCountdown() const noexcept { return transitionCountdown.load(); }
    float getMakeupGainLinear() const noexcept { return makeupGain.getGainLinear(); }
    const ChannelIirFilters<float>& getUltrasonicFilter() const noexcept { return ultrasonicFilter; }
    const DriveModel* currentModel (int channel) const noexcept { return channel == 0 ? currentLeftModel : currentRightModel; }

private:
    void loadDriveModels();
    void selectModel (int slot, bool immediately);
    void followSelection (int driveType, bool ultraMode);
    void runDrive (const ChannelView& processed, const ChannelView& dry) noexcept;
    void runModels (float* channel0, float* channel1, int numSamples, float drive) noexcept;
    bool applyTransitionStep (int countdown, const ChannelView& processed) noexcept;
    void setMakeupTarget() noexcept;

    Settings settings;

    // Shared with the editor's switches, which restart the fade.
    std::atomic<int> transitionCountdown { 0 };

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

    SmoothedGain driveGain, makeupGain;
    LastConversionOf<3> makeupGainFromCalibration;  // of slope, offset and Drive

    // The drive type's loudness rise over the Drive range, kept while the type
    // names no calibration.
    float driveSlope = 0.0f;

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

    // Whole-sample delays for the paths that bypass the oversamplers in Ultra
    // Mode: the block as it arrived (dry share without drive, power off, host
    // bypass) and the trimmed block (processed share without drive).
    BlockDelay inputDelay;
    BlockDelay processedDelay;

    // Against the hum and DC a drive model may add, and the images the models
    // may fold down near half the rate.
    DcBlockFilter dcBlockFilter;
    ChannelIirFilters<float> ultrasonicFilter;

    double preparedSampleRate = 0.0;
    int preparedChannels = 0;

    // Loads test networks into the current models and disturbs the dry
    // oversampler's state: no query can do either.
    friend struct chaintest::ProcessorTestAccess;
};

} // namespace duna
