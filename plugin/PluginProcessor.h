#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/DcBlockFilter.h"
#include "dsp/EnvelopeFollower.h"
#include "dsp/EqBand.h"
#include "dsp/EqualiserStage.h"
#include "dsp/OnePoleFilter.h"
#include "dsp/RmsMeter.h"
#include "models/DriveModel.h"
#include "plugin/BlockDelay.h"
#include "plugin/LatencyAnnouncer.h"
#include "presets/ProcessorPresetManager.h"

#include <array>
#include <atomic>
#include <memory>

// The plug-in's audio processor: one per plug-in instance (and one for every
// host scan). It owns the parameter tree, the preset manager, both model banks
// and all signal-chain state.
class GuipluginAudioProcessor : public juce::AudioProcessor,
                                public juce::ValueTree::Listener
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

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    juce::AudioProcessorValueTreeState& getValueTreeState();
    ProcessorPresetManager& getPresetManager();
    void editorClosed();

    // Message thread: passes a latency change that the processing has made on
    // to the host now rather than at the next timer tick (a host without a
    // message loop, such as the renderer, calls it before reading the latency).
    void announcePendingLatency() { latencyAnnouncer.announcePending(); }

    static juce::File getPresetFolder();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Indices into rawParameterValues, in the order the constructor fetches them.
    enum ParameterIndex
    {
        outtrimKnob, intrimKnob, drymixKnob, driveKnob, driveTypeKnob, lpKnob, hpKnob,
        LFKnob, HFKnob, LFFreqKnob, HFFreqKnob, LMFreqKnob, HMFreqKnob, HMQKnob, LMQKnob,
        LMKnob, HMKnob, powerButton, ultraButton, DriveButton, LPHPButton, LFButton,
        HFButton, LMButton, HMButton, numParameters
    };

    static constexpr int numModelSlots = 22;
    static constexpr int numLoadedModels = 20;

    // Shared with the editor: the switches restart the model-change fade.
    std::atomic<int> transitionCountdown { 0 };

    // Peak envelope and windowed RMS per output channel, written by the audio
    // thread, polled by the editor's meters. Kept adjacent, peak before RMS.
    std::atomic<float> leftPeakLevel { 0.0f };
    std::atomic<float> leftRmsLevel { 0.0f };
    std::atomic<float> rightPeakLevel { 0.0f };
    std::atomic<float> rightRmsLevel { 0.0f };

private:
    void loadDriveModels();
    void selectModel (int slot, bool immediately);

    // Destruction runs in reverse declaration order; the order below makes the
    // preset manager go before the parameter tree it points to, and the model
    // banks after everything that may refer to a slot.
    OnePoleFilter lowPassFilter;
    OnePoleFilter highPassFilter;

    std::array<DriveModel, numModelSlots> leftModels;
    std::array<DriveModel, numModelSlots> rightModels;

    // Held around every use of the live parameter tree outside its own flush:
    // a host saves and restores the state on threads of its own while the
    // editor's preset box works on the tree on the message thread.
    juce::CriticalSection stateLock;
    std::unique_ptr<juce::AudioProcessorValueTreeState> valueTreeState;
    std::unique_ptr<ProcessorPresetManager> presetManager;
    std::array<std::atomic<float>*, numParameters> rawParameterValues {};

    DriveModel* currentLeftModel = nullptr;
    DriveModel* currentRightModel = nullptr;
    DriveModel* pendingLeftModel = nullptr;
    DriveModel* pendingRightModel = nullptr;
    bool modelIsConditioned = false;
    bool modelSelected = false;
    bool modelChangePending = true;
    bool lastUltraMode = false;
    int lastDriveType = 0;
    int oversamplingFactor = 1;

    juce::dsp::Gain<float> driveGain, inputGain, outputGain, dryGain, wetGain, makeupGain;
    float driveSlope = 0.0f;

    BandTargets bandTargets;
    std::array<EqSmoother, 12> eqSmoothers;

    bool isPrepared = false;

    std::array<std::unique_ptr<EnvelopeFollower>, 4> envelopeFollowers;
    std::array<RmsMeter, 4> rmsMeters;

    using FixedFilter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>,
                                                       juce::dsp::IIR::Coefficients<float>>;
    DcBlockFilter dcBlockFilter;
    FixedFilter ultrasonicFilter { new juce::dsp::IIR::Coefficients<float>() };

    EqBand lowShelfBand;
    EqBand highBand;
    EqBand lowMidBand;
    EqBand highMidBand;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    std::unique_ptr<juce::dsp::Oversampling<float>> dryOversampler;

    juce::AudioBuffer<float> dryBuffer;

    // What the chain was prepared for. Blocks longer than preparedBlockSize are
    // processed in pieces of at most that length (some wrappers do not prepare
    // again for a longer block, and the oversamplers hold no more).
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;
    int preparedChannels = 0;

    // The oversamplers' latency in whole samples; reported, and applied to every
    // path, only while Ultra Mode is on.
    int ultraLatency = 0;

    // Whole-sample delays for the paths that bypass the oversamplers in Ultra
    // Mode: the block as it arrived (dry share without drive, power off, host
    // bypass) and the trimmed block (processed share without drive).
    duna::BlockDelay inputDelay;
    duna::BlockDelay processedDelay;

    LatencyAnnouncer latencyAnnouncer { *this };

    // Stands in for a block with fewer channels than the oversamplers were built for.
    juce::AudioBuffer<float> oversamplingScratch;

    void processPiece (juce::AudioBuffer<float>& buffer);
    void runDriveStage (juce::dsp::AudioBlock<float>& block, int numChannels, bool ultraMode, float drive);
    void runModels (float* channel0, float* channel1, int numSamples, float drive) noexcept;
    void applyTransitionStep (int countdown, juce::AudioBuffer<float>& buffer, int numChannels) noexcept;
    void reportLatencyFor (bool ultraMode);
    void clearSignalState() noexcept;

    friend struct ProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuipluginAudioProcessor)
};
