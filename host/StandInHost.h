#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace duna::host
{

struct ParameterInfo
{
    juce::String id;
    juce::String name;
    juce::String label;
    float start = 0.0f;
    float end = 1.0f;
    float step = 0.0f;
    float defaultValue = 0.0f;
    bool isBoolean = false;
};

struct PluginDescription
{
    juce::String name;
    juce::StringArray supportedLayouts; // "mono -> mono", "stereo -> stereo"
    bool acceptsMidi = false;
    bool producesMidi = false;
    std::vector<ParameterInfo> parameters; // in host order
};

// Describes the plug-in the way a host scan does: a complete processor is built
// through the plug-in's factory, read, and deleted again.
PluginDescription describePlugin();

// A small host of our own that drives the processor the way the plug-in's
// production host does: prepare with the host rate and a block size of at least
// 1024 (or the longest block seen so far), prepare again on the audio thread when
// a longer block arrives, hold the callback lock around every block, take the
// host's bypass through processBlockBypassed, and get or set the state chunk
// from any thread.
class StandInHost
{
public:
    // numChannels is 1 (mono in, mono out) or 2 (stereo in, stereo out); any
    // other count, or a layout the processor refuses, throws std::invalid_argument.
    StandInHost (double sampleRate, int numChannels);
    ~StandInHost();

    juce::AudioProcessor& getProcessor() noexcept { return *processor; }

    template <typename ProcessorType>
    ProcessorType& getProcessorAs() { return dynamic_cast<ProcessorType&> (*processor); }

    // One host block, processed in place. The buffer must have getNumChannels()
    // channels; blocks may be of any length, including longer than prepared.
    void process (juce::AudioBuffer<float>& buffer);

    // The host's bypass may be switched from another thread while blocks run.
    void setBypassed (bool shouldBeBypassed) noexcept { bypassed = shouldBeBypassed; }
    bool isBypassed() const noexcept { return bypassed; }

    // In a running host the message thread's timers write parameter changes into
    // the processor's parameter tree within half a second; a host without a
    // message loop (the renderer, a test) calls this to do the same at once.
    void flushPendingParameterChanges();

    juce::MemoryBlock getStateChunk();
    void setStateChunk (const void* data, int sizeInBytes);

    // The latency as the host knows it. Called on the message thread, it first
    // takes in a change that the processing made and has not yet announced,
    // as a running message loop would within a few milliseconds.
    int getLatencySamples() const;
    double getSampleRate() const noexcept { return sampleRate; }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    int getNumChannels() const noexcept { return numChannels; }

    // Sets a parameter by ID to a plain (unnormalised) value, as host automation
    // would; returns false when no parameter has that ID.
    bool setParameter (const juce::String& parameterId, float plainValue);

    // A parameter's plain value by ID; none when no parameter has that ID.
    std::optional<float> getParameter (const juce::String& parameterId) const;

    static constexpr int minimumBlockSize = 1024;

private:
    void prepare (int blockSize);

    std::unique_ptr<juce::AudioProcessor> processor;
    double sampleRate;
    int numChannels;
    int preparedBlockSize = 0;
    int lastBlockSize = 0;
    std::atomic<bool> bypassed { false };
    juce::MidiBuffer midi;
};

} // namespace duna::host
