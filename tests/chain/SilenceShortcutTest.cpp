// Silence costs next to nothing because a drive model at rest repeats its
// output instead of computing it; what the plug-in puts out must not change by
// a single bit for that, at any drive type, rate or Ultra Mode.

#include "ChainTestSupport.h"

#include "models/FixedPointShortcut.h"

#include <vector>

namespace
{
// Music with gaps of digital silence: one longer than a second, one of a
// twentieth, and single samples and short runs inside the music.
juce::AudioBuffer<float> materialWithGaps (double rate)
{
    const auto seconds = [rate] (double s) { return (int) (s * rate); };
    const int lengths[] = { seconds (0.25), seconds (1.2), seconds (0.1), seconds (0.05), seconds (0.1) };

    int total = 0;
    for (int n : lengths)
        total += n;

    juce::AudioBuffer<float> buffer (2, total);
    chaintest::fillSignal (buffer, rate, 0);

    int start = 0;
    for (size_t part = 0; part < std::size (lengths); ++part)
    {
        if (part % 2 == 1)
            buffer.clear (start, lengths[part]);
        start += lengths[part];
    }

    const int inMusic = lengths[0] + lengths[1] + lengths[2] / 2;
    for (int channel = 0; channel < 2; ++channel)
    {
        buffer.setSample (channel, inMusic, 0.0f);
        for (int i = 0; i < 40; ++i)
            buffer.setSample (channel, inMusic + 100 + i, 0.0f);
    }

    return buffer;
}

juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double rate, int driveType, bool ultra)
{
    chaintest::Host host (rate, 2);
    host.setParameter ("DriveButton", 1.0f);
    host.setParameter ("ultraButton", ultra ? 1.0f : 0.0f);
    host.setParameter ("driveTypeKnob", (float) driveType);
    host.flushPendingParameterChanges();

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
    };

    // Without Ultra Mode each rate family runs its own four models; with it,
    // the 192 kHz ones run behind oversamplers of four and of two times.
    const Case cases[] = { { 44100.0, false }, { 48000.0, false }, { 88200.0, false }, { 96000.0, false },
                           { 192000.0, false }, { 44100.0, true }, { 96000.0, true } };

    for (const auto& c : cases)
    {
        const auto input = materialWithGaps (c.rate);

        for (int driveType = 0; driveType < 4; ++driveType)
        {
            duna::setFixedPointShortcutEnabled (false);
            const auto expected = render (input, c.rate, driveType, c.ultra);
            duna::setFixedPointShortcutEnabled (true);
            const auto actual = render (input, c.rate, driveType, c.ultra);

            for (int channel = 0; channel < 2; ++channel)
                ASSERT_EQ (std::memcmp (expected.getReadPointer (channel), actual.getReadPointer (channel),
                                        sizeof (float) * (size_t) input.getNumSamples()), 0)
                    << c.rate << " Hz, Ultra " << c.ultra << ", drive type " << driveType << ", channel " << channel;
        }
    }
}
