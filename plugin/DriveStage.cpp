#include "plugin/DriveStage.h"

#include "plugin/DriveMakeup.h"
#include "plugin/ModelSelection.h"
#include "plugin/TransitionCountdown.h"

#include "models/FixedPointShortcut.h"
#include "models/FloatingPointMode.h"
#include "models/ModelFileCache.h"

#include <BinaryData.h>

#include <cstdint>
#include <cstring>
#include <iterator>

namespace duna
{
namespace
{
constexpr float ultrasonicFrequency = 20000.0f;

// The Butterworth design has no stable filter at or above half the rate, which
// 20 kHz reaches at 40 kHz and below. The cut-off stays within the same limit
// as the equaliser's designs, 0.46 of the rate, which leaves 44.1 kHz and
// above untouched.
float ultrasonicCutoffFor (double sampleRate)
{
    return (float) juce::jmin ((double) ultrasonicFrequency, 0.46 * sampleRate);
}

float decibelsToGain (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels);
}

// Bit for bit: -0 is not +0 here, and NaN is not zero.
bool holdsOnlyPositiveZeros (const juce::dsp::AudioBlock<float>& block) noexcept
{
    std::uint32_t bits = 0;

    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        const auto* samples = block.getChannelPointer (channel);

        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            std::uint32_t sampleBits;
            std::memcpy (&sampleBits, samples + i, sizeof (sampleBits));
            bits |= sampleBits;
        }
    }

    return bits == 0;
}

std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int numChannels, int factor, int maximumBlockSize)
{
    // Integer latency, so that the paths without oversampling can be delayed by
    // exactly the same whole number of samples.
    auto oversampling = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t) numChannels, (size_t) factor,
        juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    oversampling->initProcessing ((size_t) maximumBlockSize);
    return oversampling;
}
} // namespace

DriveStage::DriveStage()
{
    loadDriveModels();
}

void DriveStage::loadDriveModels()
{
    struct ModelFile
    {
        const char* data;
        int size;
    };

    // File k is the file of slot k, from the drive catalogue.
    const ModelFile files[] = {
#include "facts/DriveModelResources.inc"
    };
    static_assert (std::size (files) == (size_t) numLoadedModels);

    // Each file is parsed once per process; each channel gets its own copy of
    // the weights and its own recurrent state.
    for (size_t k = 0; k < std::size (files); ++k)
    {
        const auto& loaded = loadedEmbeddedModel (files[k].data, (size_t) files[k].size);
        leftModels[k].loadWeightsFrom (loaded);
        rightModels[k].loadWeightsFrom (loaded);
    }
}

void DriveStage::selectModel (int slot, bool immediately)
{
    if (! juce::isPositiveAndBelow (slot, numLoadedModels))
        return;

    pendingLeftModel = &leftModels[(size_t) slot];
    pendingRightModel = &rightModels[(size_t) slot];

    if (immediately)
    {
        currentLeftModel = pendingLeftModel;
        currentRightModel = pendingRightModel;
        modelIsConditioned = currentLeftModel->inputSize > 1;
        transitionCountdown.store (0);
    }
    else
    {
        // The fade swaps the pending slots in at its silent point.
        transitionCountdown.store (transitionBlocks);
    }

    modelSelected = true;
}

void DriveStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto numChannels = (int) spec.numChannels;
    const auto maximumBlockSize = (int) spec.maximumBlockSize;
    const auto choice = chooseModel (settings.driveType, spec.sampleRate, settings.ultraMode);

    if (choice.slot.has_value())
        selectModel (*choice.slot, true);

    if (choice.oversamplingFactor.has_value())
        oversamplingFactor = *choice.oversamplingFactor;

    oversampler = makeOversampler (numChannels, oversamplingFactor, maximumBlockSize);
    dryOversampler = makeOversampler (numChannels, oversamplingFactor, maximumBlockSize);
    dryOversamplerSilent = true;
    ultraLatency = juce::roundToInt (oversampler->getLatencyInSamples());
    oversamplingScratch.setSize (numChannels, maximumBlockSize);

    // The paths around the oversamplers are delayed by their latency.
    for (auto* delay : { &inputDelay, &processedDelay })
    {
        delay->setDelaySamples (ultraLatency);
        delay->prepare (spec);
    }

    dcBlockFilter.prepare (spec);
    *ultrasonicFilter.coefficients = *juce::dsp::IIR::Coefficients<float>::makeLowPass (
        spec.sampleRate, ultrasonicCutoffFor (spec.sampleRate));
    ultrasonicFilter.prepare (spec);

    for (auto* gain : { &driveGain, &makeupGain })
    {
        gain->setRampDurationSeconds (gainRampSeconds);
        gain->prepare (spec);
    }

    if (currentLeftModel != nullptr)
        currentLeftModel->reset();

    if (currentRightModel != nullptr)
        currentRightModel->reset();

    preparedSampleRate = spec.sampleRate;
    preparedChannels = numChannels;
    transitionCountdown.store (countdownAfterPrepare);
}

void DriveStage::reset() noexcept
{
    if (currentLeftModel != nullptr)
        currentLeftModel->reset();

    if (currentRightModel != nullptr)
        currentRightModel->reset();

    oversampler->reset();
    dryOversampler->reset();
    dryOversamplerSilent = true;

    inputDelay.reset();
    processedDelay.reset();
    release();
}

void DriveStage::release() noexcept
{
    dcBlockFilter.reset();
    ultrasonicFilter.reset();
}

int DriveStage::currentSlot (int channel) const noexcept
{
    const auto* model = currentModel (channel);
    const auto& bank = channel == 0 ? leftModels : rightModels;
    return model == nullptr ? -1 : (int) (model - bank.data());
}

int DriveStage::pendingSlot (int channel) const noexcept
{
    const auto* model = channel == 0 ? pendingLeftModel : pendingRightModel;
    const auto& bank = channel == 0 ? leftModels : rightModels;
    return model == nullptr ? -1 : (int) (model - bank.data());
}

void DriveStage::startBlock() noexcept
{
    followSelection (settings.driveType, settings.ultraMode);
    driveGain.setGainLinear (settings.enabled ? settings.drive : 1.0f);
    setMakeupTarget();
}

void DriveStage::setMakeupTarget() noexcept
{
    // The make-up undoes the drive type's level at this Drive setting.
    float driveOffset = 0.0f;

    if (settings.driveType >= 0)
    {
        driveSlope = driveCalibration (settings.driveType).slope;

        if (settings.enabled)
            driveOffset = driveCalibration (settings.driveType).offset;
    }

    const auto makeupGainOf = [] (float slope, float offset, float driveValue)
    { return decibelsToGain (makeupDecibels (slope, offset, driveValue)); };

    makeupGain.setGainLinear (makeupGainFromCalibration.of (makeupGainOf, driveSlope, driveOffset, settings.drive));
}

void DriveStage::followSelection (int driveType, bool ultraMode)
{
    if (ultraMode != lastUltraMode)
    {
        modelChangePending = true;
        lastUltraMode = ultraMode;
    }

    if (driveType != lastDriveType)
    {
        modelChangePending = true;
        lastDriveType = driveType;
    }

    if (! modelChangePending)
        return;

    // The factor the rule also yields depends on the rate alone, which has not
    // changed since prepare, so the oversamplers stay as they are.
    const auto choice = chooseModel (driveType, preparedSampleRate, ultraMode);

    if (choice.slot.has_value())
        selectModel (*choice.slot, false);

    modelChangePending = false;
}

void DriveStage::process (const ChannelView& processed, const ChannelView& dry) noexcept
{
    const auto delayUndriven = settings.ultraMode && ultraLatency > 0 && ! settings.enabled;

    if (delayUndriven)
    {
        inputDelay.process (dry);
        processedDelay.process (processed);
    }
    else
    {
        inputDelay.follow (dry);
        processedDelay.follow (processed);
    }

    if (settings.enabled && processed.numChannels > 0)
        runDrive (processed, dry);

    dcBlockFilter.process (processed);
    ultrasonicFilter.process (processed);
}

void DriveStage::passUnprocessed (const ChannelView& block) noexcept
{
    if (settings.ultraMode && ultraLatency > 0)
        inputDelay.process (block);
    else
        inputDelay.follow (block);
}

void DriveStage::runDrive (const ChannelView& processed, const ChannelView& dry) noexcept
{
    juce::dsp::AudioBlock<float> block (processed.channels, (size_t) processed.numChannels, (size_t) processed.numSamples);
    juce::dsp::AudioBlock<float> dryBlock (dry.channels, (size_t) dry.numChannels, (size_t) dry.numSamples);
    const auto numChannels = processed.numChannels;
    const auto ultraMode = settings.ultraMode;
    const auto drive = settings.drive;
    const auto numSamples = (int) block.getNumSamples();

    if (! ultraMode)
    {
        if (modelSelected)
            runModels (block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr,
                       numSamples, drive);
        return;
    }

    // The oversamplers were built for the prepared channels; a block with fewer
    // goes through a scratch copy with the missing channels silent.
    const auto useScratch = numChannels < preparedChannels;
    auto oversamplingBlock = block;

    if (useScratch)
    {
        for (int channel = 0; channel < preparedChannels; ++channel)
        {
            if (channel < numChannels)
                oversamplingScratch.copyFrom (channel, 0, block.getChannelPointer ((size_t) channel), numSamples);
            else
                oversamplingScratch.clear (channel, 0, numSamples);
        }

        oversamplingBlock = juce::dsp::AudioBlock<float> (oversamplingScratch).getSubBlock (0, (size_t) numSamples);
    }

    // A track silent since playback started skips the dry oversampler. From a
    // cleared state, each of its all-pass sections computes a*(+0) + (+0) = +0
    // and keeps (+0) - a*(+0) = +0 whatever the sign of a, the halving adds +0
    // to +0, and the fractional delay at its end interpolates between +0
    // samples: nothing but +0 comes out or stays behind, so the dry block, +0
    // already, is what it would have put out. (The skipped samples would have
    // moved the delay's ring on, but a ring of +0 reads the same from any
    // start.) That holds with rounding to nearest; rounding toward minus
    // infinity would make some of those zeros -0.
    dryOversamplerSilent = dryOversamplerSilent && isFixedPointShortcutEnabled() && roundsToNearest()
                           && holdsOnlyPositiveZeros (dryBlock);

    auto upsampled = oversampler->processSamplesUp (oversamplingBlock);

    if (! dryOversamplerSilent)
        dryOversampler->processSamplesUp (dryBlock);

    if (modelSelected)
        runModels (upsampled.getChannelPointer (0), numChannels > 1 ? upsampled.getChannelPointer (1) : nullptr,
                   (int) upsampled.getNumSamples(), drive);

    oversampler->processSamplesDown (oversamplingBlock);

    if (! dryOversamplerSilent)
        dryOversampler->processSamplesDown (dryBlock);

    if (useScratch)
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::copy (block.getChannelPointer ((size_t) channel),
                                               oversamplingScratch.getReadPointer (channel), numSamples);
}

void DriveStage::runModels (float* channel0, float* channel1, int numSamples, float drive) noexcept
{
    const auto run = [&] (DriveModel* model, float* samples)
    {
        if (model == nullptr || samples == nullptr)
            return;

        if (modelIsConditioned)
            model->processWithCondition (samples, drive, samples, numSamples);
        else
            model->process (samples, samples, numSamples);
    };

    run (currentLeftModel, channel0);
    run (currentRightModel, channel1);
}

void DriveStage::processFade (const ChannelView& processed) noexcept
{
    stepTransitionCountdown (transitionCountdown, [&] (int countdown)
    {
        // The new models start on a DC filter that has not seen the old ones.
        if (applyTransitionStep (countdown, processed))
            dcBlockFilter.reset();
    });
}

bool DriveStage::applyTransitionStep (int countdown, const ChannelView& processed) noexcept
{
    // JUCE's own ramp and clearing, on the processed channels.
    juce::AudioBuffer<float> buffer (processed.channels, processed.numChannels, processed.numSamples);
    const auto numChannels = processed.numChannels;
    const auto numSamples = processed.numSamples;

    const auto ramp = [&] (float start, float end)
    {
        if (numSamples < 1)
            return;

        for (int channel = 0; channel < numChannels; ++channel)
            buffer.applyGainRamp (channel, 0, numSamples, start, end);
    };

    const auto clear = [&]
    {
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.clear (channel, 0, numSamples);
    };

    // Counting down: the fade-out's blocks, then the silent ones (the first of
    // them swaps the models in), then the fade-in's. A ramp's ends are
    // quarters, exact in a float.
    constexpr int swapAt = silentBlocks + fadeInBlocks;

    if (countdown > transitionBlocks)
        return false;

    if (countdown > swapAt)
    {
        constexpr auto steps = (float) fadeOutBlocks;
        ramp ((float) (countdown - swapAt) / steps, (float) (countdown - 1 - swapAt) / steps);
        return false;
    }

    if (countdown == swapAt)
    {
        // The swap happens in silence; the new models then run for the silent
        // blocks before they are heard.
        currentLeftModel = pendingLeftModel;
        currentRightModel = pendingRightModel;
        modelIsConditioned = currentLeftModel != nullptr && currentLeftModel->inputSize > 1;
        clear();
        return true;
    }

    if (countdown > fadeInBlocks)
    {
        clear();
        return false;
    }

    constexpr auto steps = (float) fadeInBlocks;
    ramp ((float) (fadeInBlocks - countdown) / steps, (float) (fadeInBlocks + 1 - countdown) / steps);
    return false;
}

} // namespace duna
