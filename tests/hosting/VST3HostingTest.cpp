// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a VST3 host
// would, and runs audio through it.

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// DescribesTheBundle compares these by index, so the order is part of the check and must follow
// the plug-in's own parameter order. The loop there counts to a literal 25, the length of this
// table, so a new entry goes unchecked until that literal is raised too.
const char* const expectedNames[] = {
    "Input Adj", "Output Adj", "Dry Mix", "Drive", "Drive Type", "Low Pass", "High Pass Filter",
    "Low Shelf Freq", "High Shelf Freq", "Low Shelf Filter", "High Shelf Filter", "Low Mids Gain",
    "High Mids Gain", "Low Mids Bandwidth", "High Mids Bandwidth", "Low Mids Freq", "High Mids Freq",
    "Ultra Mode", "Power Switch", "Drive On/Off", "LP/HP OnOff", "HF Switch", "LF Switch", "HM Switch", "LM Switch",
};

// Creation, prepareToPlay and the test tone share this rate, so the tone's frequencies are true in
// the rate the plug-in is prepared for.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

class VST3Hosting : public ::testing::Test
{
protected:
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so each test can use
    // types[0] without checking it again.
    void SetUp() override
    {
        // A VST3 bundle is a directory, so a plain file at this path fails here instead of as an
        // empty scan below.
        ASSERT_TRUE (juce::File (DUNA_VST3_BUNDLE).isDirectory()) << DUNA_VST3_BUNDLE;
        format.findAllTypesForFile (types, DUNA_VST3_BUNDLE);
        ASSERT_EQ (types.size(), 1);
    }

    // EXPECT_NE is used because GoogleTest's ASSERT macros need a function returning void. A
    // failed creation therefore still returns null, and each caller has to assert on the pointer
    // before using it.
    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // Searches in parameter order and returns the first exact match. The 1024 is the longest name
    // getName may return, far beyond these names, so none is cut short before the comparison. The
    // pointer belongs to the processor and dies with it; a missing name records a failure and
    // gives null.
    static juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
    {
        for (auto* parameter : processor.getParameters())
            if (parameter->getName (1024) == name)
                return parameter;

        ADD_FAILURE() << "no parameter named " << name;
        return nullptr;
    }

    // The offset is the position of the buffer's first sample in an endless sine, so blocks made
    // with offsets 0, 512, 1024 join without a jump in phase. Channel 0 carries 330 Hz and channel
    // 1 carries 440 Hz, which makes swapped or duplicated channels differ from the input. At a
    // peak of 0.3 the RMS is about 0.21.
    static juce::AudioBuffer<float> tone (int channels, int samples, int offset)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (ch, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi
                                                                  * (330.0 + 110.0 * ch) * (offset + i) / sampleRate));
        return buffer;
    }

    juce::VST3PluginFormat format;
    // Owns the descriptions found by SetUp. GoogleTest builds a new fixture object for each test,
    // so the scan starts from an empty list each time.
    juce::OwnedArray<juce::PluginDescription> types;
};
} // namespace

TEST_F (VST3Hosting, DescribesTheBundle)
{
    const auto& description = *types[0];
    EXPECT_EQ (description.name, "DUNA");
    EXPECT_EQ (description.manufacturerName, "Mirel Forge");
    EXPECT_EQ (description.version, "1.3.0");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    // The 25 parameters in order; the VST3 wrapper may add its own bypass after them.
    const auto& parameters = instance->getParameters();
    // Fatal, because the loop below dereferences the first 25 entries. More than 25 is accepted to
    // leave room for a bypass added by the wrapper.
    ASSERT_GE (parameters.size(), 25);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ (parameters[i]->getName (1024), expectedNames[i]) << i;
}

TEST_F (VST3Hosting, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    // Builds a layout with exactly one input bus and one output bus, so the four checks differ
    // only in channel sets.
    const auto layout = [] (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
}

TEST_F (VST3Hosting, PassesAudio)
{
    // Each pass creates its own instance, so the mono run inherits neither the layout nor the
    // switched-off power of the stereo run.
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);

        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        // The layout has to be settled before prepareToPlay, which prepares the instance for the
        // channel count then in force.
        ASSERT_TRUE (instance->setBusesLayout (layout));

        instance->prepareToPlay (sampleRate, blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        // Processing on: the output is finite and carries the signal once the
        // start-up fade is over.
        float lastRms = 0.0f;
        // 40 blocks of 512 samples are 20480 samples, about 427 ms at 48 kHz. Each pass overwrites
        // lastRms, so only channel 0 of the final block is judged for level, well clear of the
        // fade at the start.
        for (int block = 0; block < 40; ++block, position += blockSize)
        {
            auto buffer = tone (channels, blockSize, position);
            instance->processBlock (buffer, midi);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block;

            lastRms = buffer.getRMSLevel (0, 0, blockSize);
        }
        EXPECT_GT (lastRms, 0.02f);

        // Power switch off: the block passes unchanged, bit for bit.
        auto* power = parameterNamed (*instance, "Power Switch");
        ASSERT_NE (power, nullptr);
        // Parameter values are normalised to 0..1 here, so 0 is the off end of the switch.
        power->setValueNotifyingHost (0.0f);

        // The position runs on from the loop above, so the tone has no break where the power goes
        // off. The very first block after the change must already be untouched.
        for (int block = 0; block < 4; ++block, position += blockSize)
        {
            auto buffer = tone (channels, blockSize, position);
            // Processing overwrites the buffer, so the comparison needs its own copy. memcmp is
            // stricter than comparing floats: it would also catch +0 turned into -0.
            const auto input = buffer;
            instance->processBlock (buffer, midi);

            for (int ch = 0; ch < channels; ++ch)
                EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), input.getReadPointer (ch), sizeof (float) * blockSize), 0)
                    << "block " << block << ", channel " << ch;
        }

        instance->releaseResources();
    }
}

TEST_F (VST3Hosting, StateCarriesParametersToAnotherInstance)
{
    // Both instances are alive at once and only the source is changed, so a new value in the
    // target can only have come through the state.
    auto source = createInstance();
    auto target = createInstance();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);

    auto* drive = parameterNamed (*source, "Drive");
    auto* lowMidFreq = parameterNamed (*source, "Low Mids Freq");
    ASSERT_NE (drive, nullptr);
    ASSERT_NE (lowMidFreq, nullptr);
    drive->setValueNotifyingHost (0.75f);
    lowMidFreq->setValueNotifyingHost (1.0f);

    // The plug-in writes parameter changes into its state on its message
    // thread's timer, at most half a second later, as it would in any host.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);

    // Taken after the dispatch loop has run: a state read straight after setValueNotifyingHost
    // could still hold the old values.
    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    target->setStateInformation (state.getData(), (int) state.getSize());

    // Drive is given a small tolerance for the round trip through the state, while Low Mids Freq
    // sits at the end of its range and must come back as 1. Power Switch was never touched, so it
    // shows that restoring leaves an unchanged parameter on.
    EXPECT_NEAR (parameterNamed (*target, "Drive")->getValue(), 0.75f, 1.0e-4f);
    EXPECT_FLOAT_EQ (parameterNamed (*target, "Low Mids Freq")->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (parameterNamed (*target, "Power Switch")->getValue(), 1.0f);
}
