#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/ChannelView.h"
#include "dsp/EqualiserStage.h"
#include "dsp/LastConversion.h"
#include "dsp/LevelMeter.h"
#include "dsp/SmoothedGain.h"
#include "plugin/DriveStage.h"
#include "plugin/ParameterTable.h"
#include "plugin/LatencyAnnouncer.h"
#include "presets/ProcessorPresetManager.h"

#include <array>
#include <atomic>
#include <memory>

namespace duna
{
namespace chaintest
{
struct ProcessorTestAccess;
}

// The plug-in's audio processor: one per plug-in instance (and one for every
// host scan). It owns the parameter tree and the preset manager, and composes
// the signal chain from its stages: trims, drive stage (with its fixed filters),
// equaliser, the drive stage's model-change fade, mix with the drive stage's
// make-up, and meters (processPiece runs them in order).
class GuipluginAudioProcessor : public juce::AudioProcessor
{
public:
    GuipluginAudioProcessor();
    ~GuipluginAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    // The host's bypass keeps the Ultra Mode latency, so that its delay
    // compensation stays right while bypassed.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState& getValueTreeState();
    ProcessorPresetManager& getPresetManager();

    // Message thread: passes a latency change that the processing has made on
    // to the host now rather than at the next timer tick (a host without a
    // message loop, such as the renderer, calls it before reading the latency).
    void announcePendingLatency() { latencyAnnouncer.announcePending(); }

    static juce::File getPresetFolder();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The editor's switches restart the model-change fade; any thread.
    void startTransition() noexcept { drive.startTransition(); }

    // What the chain holds, for tests and measurements.
    int getTransitionCountdown() const noexcept { return drive.getTransitionCountdown(); }
    const DriveStage& getDriveStage() const noexcept { return drive; }
    const EqualiserStage& getEqualiser() const noexcept { return equaliser; }

    // Peak envelope and windowed RMS per output channel, written by the audio
    // thread, polled by the editor's meters. Kept adjacent, peak before RMS.
    std::atomic<float> leftPeakLevel { 0.0f };
    std::atomic<float> leftRmsLevel { 0.0f };
    std::atomic<float> rightPeakLevel { 0.0f };
    std::atomic<float> rightRmsLevel { 0.0f };

private:
    // One block's parameter values, read once at its start.
    struct BlockParameters
    {
        bool powerOn;
        DriveStage::Settings drive;
        float inputTrimDb, outputTrimDb;
        float wetLevel;     // "drymixKnob" over 100: despite the ID, the processed share
        EqualiserBlockSettings equaliser;
    };

    BlockParameters readParameters() const noexcept;
    DriveStage::Settings readDriveSettings() const noexcept;
    float parameterValue (std::string_view id) const noexcept;

    template <std::size_t row>
    float parameterAt() const noexcept
    {
        static_assert (row < numParameters);
        return rawParameterValues[row]->load();
    }
    void processPiece (juce::AudioBuffer<float>& buffer);
    void holdWhilePoweredOff (const ChannelView& block);
    // Keeps the block as it arrived for the dry share and applies the input
    // trim and the drive pre-gain to the processed share. Returns true when the
    // block arrived with an infinite or NaN sample.
    bool trimAndKeepDryShare (const ChannelView& block, const ChannelView& dry,
                              const BlockParameters& parameters);
    void mixAndTrim (const ChannelView& block, const ChannelView& dry, const BlockParameters& parameters);
    void reportLatency();
    void clearSignalState() noexcept;

    // The stages that hold the signal's past, and with them those that only
    // hold settings or readings: prepare runs over all, clearing the signal
    // over the first.
    template <typename Function>
    void forEachSignalStage (Function&& function)
    {
        function (drive);
        function (equaliser);
    }

    template <typename Function>
    void forEachStage (Function&& function)
    {
        forEachSignalStage (function);
        function (levelMeter);
        for (auto* gain : gainStages())
            function (*gain);
    }

    std::array<SmoothedGain*, 4> gainStages() noexcept
    {
        return { &inputGain, &outputGain, &dryGain, &wetGain };
    }

    // Destruction runs in reverse declaration order: the preset manager goes
    // before the parameter tree it points to.
    DriveStage drive;

    // Held around every use of the live parameter tree outside its own flush:
    // a host saves and restores the state on threads of its own while the
    // editor's preset box works on the tree on the message thread.
    juce::CriticalSection stateLock;
    std::unique_ptr<juce::AudioProcessorValueTreeState> valueTreeState;
    std::unique_ptr<ProcessorPresetManager> presetManager;
    // In the order of the parameter table.
    std::array<std::atomic<float>*, numParameters> rawParameterValues {};

    SmoothedGain inputGain, outputGain, dryGain, wetGain;
    LastConversion inputGainFromDecibels, outputGainFromDecibels;

    EqualiserStage equaliser;
    LevelMeter levelMeter;

    // The block as it arrived, for the dry share of the mix.
    juce::AudioBuffer<float> dryBuffer;

    bool isPrepared = false;

    // What the chain was prepared for. Blocks longer than preparedBlockSize are
    // processed in pieces of at most that length (some wrappers do not prepare
    // again for a longer block, and the oversamplers hold no more).
    int preparedBlockSize = 0;
    int preparedChannels = 0;

    LatencyAnnouncer latencyAnnouncer { *this };

    // Lets tests reach the drive stage to change what no setting can.
    friend struct chaintest::ProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuipluginAudioProcessor)
};

} // namespace duna
