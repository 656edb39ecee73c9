// Silence costs next to nothing because a drive model at rest repeats its
// output instead of computing it; what the plug-in puts out must not change by
// a single bit for that, at any drive type, rate or Ultra Mode.

#include "support/ChainTestSupport.h"

#include "support/ModelFileFixtures.h"

#include "models/FixedPointShortcut.h"

#include <limits>
#include <vector>

using namespace duna;

namespace
{
// Music with gaps of digital silence: one longer than a second, one of a
// twentieth, and single samples and short runs inside the music. With
// silenceFirst it starts with 0.3 s of silence that ends mid-block and 100
// samples earlier on the right than on the left, as a track whose part comes in
// late does, and its first music ends on a NaN, after which the plug-in starts
// again from a cleared state into the long silence.
juce::AudioBuffer<float> materialWithGaps (double rate, bool silenceFirst)
{
    const auto seconds = [rate] (double s) { return (int) (s * rate); };
    const int lead = silenceFirst ? seconds (0.3) : 0;
    const int lengths[] = { seconds (0.25), seconds (1.2), seconds (0.1), seconds (0.05), seconds (0.1) };

    int total = lead;
    for (int n : lengths)
        total += n;

    juce::AudioBuffer<float> buffer (2, total);
    chaintest::fillSignal (buffer, rate, 0);
    if (silenceFirst)
    {
        buffer.clear (0, 0, lead + 100);
        buffer.clear (1, 0, lead);
    }

    int start = lead;
    for (size_t part = 0; part < std::size (lengths); ++part)
    {
        if (part % 2 == 1)
            buffer.clear (start, lengths[part]);
        start += lengths[part];
    }

    if (silenceFirst)
        buffer.setSample (0, lead + lengths[0] - 1, std::numeric_limits<float>::quiet_NaN());

    const int inMusic = lead + lengths[0] + lengths[1] + lengths[2] / 2;
    for (int channel = 0; channel < 2; ++channel)
    {
        buffer.setSample (channel, inMusic, 0.0f);
        for (int i = 0; i < 40; ++i)
            buffer.setSample (channel, inMusic + 100 + i, 0.0f);
    }

    return buffer;
}

void driveWithDryShare (chaintest::Host& host, int driveType, bool ultra)
{
    host.setParameter ("DriveButton", 1.0f);
    host.setParameter ("ultraButton", ultra ? 1.0f : 0.0f);
    host.setParameter ("driveTypeKnob", (float) driveType);
    // Part dry, so that the dry share's path reaches the output too.
    host.setParameter ("drymixKnob", 60.0f);
    host.flushPendingParameterChanges();
}

juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double rate, int driveType, bool ultra)
{
    chaintest::Host host (rate, 2);
    driveWithDryShare (host, driveType, ultra);

    juce::AudioBuffer<float> output;
    output.makeCopyOf (input);

    // Block sizes that do not divide the gaps.
    const int sizes[] = { 512, 333, 1024, 17 };
    for (int start = 0, b = 0; start < output.getNumSamples(); ++b)
    {
        const auto size = std::min (sizes[b % 4], output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, size);
        host.process (block);
        start += size;
    }

    return output;
}
} // namespace

TEST (SilenceShortcut, OutputIsBitIdenticalWithAndWithoutIt)
{
    struct Case
    {
        double rate;
        bool ultra;
        bool silenceFirst;
    };

    // Without Ultra Mode each rate family runs its own four models; with it,
    // the 192 kHz ones run behind oversamplers of four and of two times. A
    // track silent from the start also leaves the dry share's oversampler out
    // until its part comes in.
    const Case cases[] = { { 44100.0, false, false }, { 48000.0, false, false }, { 88200.0, false, false },
                           { 96000.0, false, false }, { 192000.0, false, false }, { 44100.0, true, false },
                           { 96000.0, true, false }, { 44100.0, true, true }, { 48000.0, true, true },
                           { 96000.0, true, true } };

    for (const auto& c : cases)
    {
        const auto input = materialWithGaps (c.rate, c.silenceFirst);

        for (int driveType = 0; driveType < 4; ++driveType)
        {
            duna::setFixedPointShortcutEnabled (false);
            const auto expected = render (input, c.rate, driveType, c.ultra);
            duna::setFixedPointShortcutEnabled (true);
            const auto actual = render (input, c.rate, driveType, c.ultra);

            for (int channel = 0; channel < 2; ++channel)
                ASSERT_EQ (std::memcmp (expected.getReadPointer (channel), actual.getReadPointer (channel),
                                        sizeof (float) * (size_t) input.getNumSamples()), 0)
                    << c.rate << " Hz, Ultra " << c.ultra << ", silence first " << c.silenceFirst
                    << ", drive type " << driveType << ", channel " << channel;
        }
    }
}

// The identity test above would also pass if the dry oversampler were never
// left out. Here a pulse is slipped into its filters behind the drive stage's
// back: while the track stays silent, nothing of it may come out (the
// oversampler is not run), and once music comes in it must (it runs again from
// the state it holds).
TEST (SilenceShortcut, ASilentTrackLeavesTheDryOversamplerOut)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    chaintest::Host clean (rate, 2), tampered (rate, 2);

    for (auto* host : { &clean, &tampered })
        driveWithDryShare (*host, 0, true);

    const auto run = [&] (bool music, int blocks)
    {
        bool same = true;

        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> a (2, blockSize), t (2, blockSize);
            a.clear();
            if (music)
                chaintest::fillSignal (a, rate, b * blockSize);
            t.makeCopyOf (a);

            clean.process (a);
            tampered.process (t);

            for (int channel = 0; channel < 2; ++channel)
                same = same && std::memcmp (a.getReadPointer (channel), t.getReadPointer (channel),
                                            sizeof (float) * blockSize) == 0;
        }

        return same;
    };

    ASSERT_TRUE (run (false, 40));

    juce::AudioBuffer<float> pulse (2, blockSize);
    pulse.clear();
    pulse.setSample (0, blockSize - 1, 0.5f);
    pulse.setSample (1, blockSize - 1, 0.5f);
    juce::dsp::AudioBlock<float> pulseBlock (pulse);
    auto& dryOversampler = chaintest::ProcessorTestAccess::dryOversampler (chaintest::ProcessorTestAccess::drive (chaintest::processorOf (tampered)));
    dryOversampler.processSamplesUp (pulseBlock);
    dryOversampler.processSamplesDown (pulseBlock);

    EXPECT_TRUE (run (false, 40));
    EXPECT_FALSE (run (true, 4));
}

// Each channel's model keeps a cycle of its own. Fitted with networks whose
// cycles are known, the drive stage plays music on one channel while the other
// replays its cycle, then the other way round; the output must be what
// computing every step gives, with and without Ultra Mode.
TEST (SilenceShortcut, EachChannelReplaysItsOwnCycle)
{
    using namespace model_fixtures;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, length = 184 * blockSize, swapAt = length / 2, kickAt = 2 * blockSize;

    // Left: silence, music from the middle on; right the other way round.
    juce::AudioBuffer<float> input (2, length);
    chaintest::fillSignal (input, rate, 0);
    input.clear (0, 0, swapAt);
    input.clear (1, swapAt, length - swapAt);

    const auto left = toBlock (toJson (ringNetwork ({ { 7 } })));
    const auto right = toBlock (toJson (ringNetwork ({ { 5, 11 } })));

    // A token goes round from where a sample of 1 set it. The oversamplers
    // would ring after such a sample, so the state it leaves is put into the
    // stage's model directly, in the silence.
    const auto kick = [] (DriveModel& model, const juce::MemoryBlock& file)
    {
        auto kicked = std::make_unique<DriveModel>();
        kicked->loadFromJson (file);
        std::vector<float> samples (16, 0.0f);
        samples[0] = 1.0f;
        kicked->process (samples.data(), samples.data(), (int) samples.size());
        std::copy (std::begin (kicked->network1.lstm.hiddenState), std::end (kicked->network1.lstm.hiddenState),
                   std::begin (model.network1.lstm.hiddenState));
        std::copy (std::begin (kicked->network1.lstm.cellState), std::end (kicked->network1.lstm.cellState),
                   std::begin (model.network1.lstm.cellState));
    };

    juce::ScopedNoDenormals noDenormals;

    for (const bool ultra : { false, true })
    {
        SCOPED_TRACE (ultra ? "Ultra Mode" : "no Ultra Mode");

        // Each stage holds every model of both banks: too much for the stack.
        auto computing = std::make_unique<DriveStage>();
        auto replaying = std::make_unique<DriveStage>();

        for (auto* stage : { computing.get(), replaying.get() })
        {
            stage->setSettings ({ true, ultra, 0, 1.0f });
            stage->prepare ({ rate, (juce::uint32) blockSize, 2 });
            chaintest::ProcessorTestAccess::currentModel (*stage, 0).loadFromJson (left);
            chaintest::ProcessorTestAccess::currentModel (*stage, 1).loadFromJson (right);
        }

        int leftPeriod = 0, rightPeriod = 0;

        for (int start = 0; start < length; start += blockSize)
        {
            for (auto* stage : { computing.get(), replaying.get() })
            {
                if (start == kickAt)
                    kick (chaintest::ProcessorTestAccess::currentModel (*stage, 0), left);
                if (start == swapAt + kickAt)
                    kick (chaintest::ProcessorTestAccess::currentModel (*stage, 1), right);
            }

            juce::AudioBuffer<float> buffers[2], dry[2];

            for (int s = 0; s < 2; ++s)
            {
                buffers[s].setSize (2, blockSize);
                for (int channel = 0; channel < 2; ++channel)
                    buffers[s].copyFrom (channel, 0, input, channel, start, blockSize);
                dry[s].makeCopyOf (buffers[s]);

                duna::setFixedPointShortcutEnabled (s == 1);
                (s == 0 ? computing : replaying)->process (duna::ChannelView::of (buffers[s]), duna::ChannelView::of (dry[s]));
            }

            duna::setFixedPointShortcutEnabled (true);

            for (int channel = 0; channel < 2; ++channel)
                ASSERT_EQ (std::memcmp (buffers[0].getReadPointer (channel), buffers[1].getReadPointer (channel),
                                        sizeof (float) * blockSize), 0)
                    << "channel " << channel << ", block at " << start;

            const auto& leftModel = *replaying->currentModel (0);
            const auto& rightModel = *replaying->currentModel (1);

            if (start + blockSize <= swapAt)
            {
                leftPeriod = std::max (leftPeriod, leftModel.cycle.getPeriod());
                EXPECT_EQ (rightModel.cycle.getPeriod(), 0) << start;
            }
            else if (start >= swapAt)
            {
                rightPeriod = std::max (rightPeriod, rightModel.cycle.getPeriod());
                EXPECT_EQ (leftModel.cycle.getPeriod(), 0) << start;
            }
        }

        EXPECT_EQ (leftPeriod, 7);
        EXPECT_EQ (rightPeriod, 55);
    }
}
