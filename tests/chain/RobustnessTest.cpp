/*
 * Stresses the processor with conditions a host may bring about: blocks longer than prepared for,
 * low sample rates, and NaN or infinity in the input. The first and the last test go through the
 * same list of switch combinations, so the paths with Ultra Mode, drive or power off are covered
 * too. The tests for low rates and non-finite input also check levels, because an output that has
 * gone silent would still count as finite.
 */
#include "support/ChainTestSupport.h"

using namespace duna;

namespace
{
struct Switches
{
    bool ultraMode, driveOn, powerOn;
};

std::string describe (const Switches& s)
{
    return std::string ("Ultra ") + (s.ultraMode ? "on" : "off") + ", drive " + (s.driveOn ? "on" : "off")
           + ", power " + (s.powerOn ? "on" : "off");
}

// Ultra Mode changes slowest and power fastest, so the list counts in binary: entry 5 is Ultra
// Mode on, drive off, power on.
std::vector<Switches> everyMode()
{
    std::vector<Switches> modes;
    for (auto ultraMode : { false, true })
        for (auto driveOn : { false, true })
            for (auto powerOn : { false, true })
                modes.push_back ({ ultraMode, driveOn, powerOn });
    return modes;
}

void apply (GuipluginAudioProcessor& processor, const Switches& s)
{
    chaintest::setParameter (processor, "ultraButton", s.ultraMode ? 1.0f : 0.0f);
    chaintest::setParameter (processor, "DriveButton", s.driveOn ? 1.0f : 0.0f);
    chaintest::setParameter (processor, "powerButton", s.powerOn ? 1.0f : 0.0f);
    chaintest::setParameter (processor, "LPHPButton", 1.0f);
    chaintest::setParameter (processor, "driveKnob", 0.8f);
    chaintest::setParameter (processor, "HFKnob", 9.0f);
}

// Some wrappers hand over a block longer than the one prepared for without a
// new preparation; it must come out as the same audio in prepared-size pieces.
TEST (Robustness, BlockFourTimesThePreparedSizeGoesThroughInPieces)
{
    constexpr double rate = 48000.0;
    constexpr int prepared = 512;
    juce::MidiBuffer midi;

    for (const auto& mode : everyMode())
    {
        SCOPED_TRACE (describe (mode));
        auto wholeOwner = std::make_unique<GuipluginAudioProcessor>();
        auto piecesOwner = std::make_unique<GuipluginAudioProcessor>();
        auto& whole = *wholeOwner;
        auto& pieces = *piecesOwner;

        for (auto* processor : { &whole, &pieces })
        {
            apply (*processor, mode);
            chaintest::prepare (*processor, rate, prepared);
        }

        juce::AudioBuffer<float> input (2, 4 * prepared), piece (2, prepared), output (2, 4 * prepared);

        for (int block = 0; block < 8; ++block)
        {
            chaintest::fillSignal (input, rate, block * 4 * prepared);
            output.makeCopyOf (input);
            // The long block is processed in place in output, and input stays untouched as the
            // source of the pieces.
            whole.processBlock (output, midi);
            ASSERT_TRUE (chaintest::allFinite (output));

            for (int p = 0; p < 4; ++p)
            {
                for (int channel = 0; channel < 2; ++channel)
                    piece.copyFrom (channel, 0, input, channel, p * prepared, prepared);
                pieces.processBlock (piece, midi);

                // Exact equality requires that whatever the chain steps once per block is stepped
                // once per prepared size inside the long block, here four times.
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < prepared; ++i)
                        ASSERT_EQ (output.getSample (channel, p * prepared + i), piece.getSample (channel, i))
                            << "block " << block << " piece " << p << " sample " << i;
            }
        }

        // The state left behind must agree as well, after 8 long blocks on one side and 32 short
        // ones on the other.
        EXPECT_EQ (whole.leftRmsLevel.load(), pieces.leftRmsLevel.load());
        EXPECT_EQ (whole.getTransitionCountdown(), pieces.getTransitionCountdown());
    }
}

TEST (Robustness, LowSampleRatesStayFinite)
{
    // From 44.1 kHz up the fixed low-pass is the 20 kHz design itself.
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
        auto& processor = *processorOwner;
        chaintest::prepare (processor, rate, 512);
        const auto expected = juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 20000.0f);
        EXPECT_EQ (processor.getDriveStage().getUltrasonicFilter().coefficients->coefficients, expected->coefficients) << rate;
    }

    // Half the sample rate is 11025 Hz and 16000 Hz here, below the 20 kHz of the fixed low-pass.
    // A digital filter cannot be designed for a frequency above that half, so the 20 kHz design
    // cannot be used as it is.
    for (auto rate : { 22050.0, 32000.0 })
    {
        for (auto ultraMode : { false, true })
        {
            SCOPED_TRACE (std::to_string (rate) + (ultraMode ? " Ultra" : ""));
            chaintest::Host host (rate, 2);
            host.setParameter ("ultraButton", ultraMode ? 1.0f : 0.0f);
            host.setParameter ("LPHPButton", 1.0f);
            host.setParameter ("HFFreqKnob", 3.0f);
            host.setParameter ("HFKnob", 12.0f);
            juce::AudioBuffer<float> buffer (2, 1024);

            for (int block = 0; block < 60; ++block)
            {
                chaintest::fillSignal (buffer, rate, block * 1024);
                host.process (buffer);
                ASSERT_TRUE (chaintest::allFinite (buffer)) << "block " << block;
            }

            // Finite samples can still be silent or slowly growing. The bounds catch both after 60
            // blocks, which is about 2.8 s at 22050 Hz.
            EXPECT_GT (chaintest::rms (buffer, 0), 0.01);
            EXPECT_LT (chaintest::rms (buffer, 0), 10.0);
        }
    }
}

// After a block with a NaN or an infinity the next finite block comes out
// finite, and the chain is neither silent nor stuck afterwards.
TEST (Robustness, NonFiniteInputDoesNotStick)
{
    constexpr double rate = 44100.0;
    constexpr int n = 512;
    const float poisons[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };

    for (const auto& mode : everyMode())
    {
        for (auto bypassed : { false, true })
        {
            SCOPED_TRACE (describe (mode) + (bypassed ? ", host bypass" : ""));
            chaintest::Host host (rate, 2);
            apply (chaintest::processorOf (host), mode);
            auto start = chaintest::settle (host, n);
            // Bypass is switched on only after settling, so it starts from a chain that has been
            // running.
            host.setBypassed (bypassed);

            juce::AudioBuffer<float> buffer (2, n);
            chaintest::fillSignal (buffer, rate, start);
            host.process (buffer);
            const auto levelBefore = chaintest::rms (buffer, 0);
            start += n;

            for (auto poison : poisons)
            {
                chaintest::fillSignal (buffer, rate, start);
                // The channels are hit at different places. Sample 400 leaves 111 samples in the
                // block, so with a latency above that the value would come out in the next block,
                // which must be finite all the same.
                buffer.setSample (0, 100, poison);
                buffer.setSample (1, 400, poison);
                // The poisoned block is run but its output is not checked. What matters is the
                // state it leaves, since a NaN in a recursive filter feeds back into every later
                // sample.
                host.process (buffer);
                start += n;

                for (int block = 0; block < 4; ++block, start += n)
                {
                    chaintest::fillSignal (buffer, rate, start);
                    host.process (buffer);
                    ASSERT_TRUE (chaintest::allFinite (buffer)) << "poison " << poison << ", block " << block;
                }

                // The fourth block after the poison must have more than half the earlier level on
                // the left. The same host then takes the next poison, so its recovery builds on
                // the one before.
                EXPECT_GT (chaintest::rms (buffer, 0), 0.5 * levelBefore) << "poison " << poison;
                EXPECT_GT (chaintest::rms (buffer, 1), 0.0) << "poison " << poison;
            }
        }
    }
}
} // namespace
