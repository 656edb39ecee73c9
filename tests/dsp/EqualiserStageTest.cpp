/*
 * Tests the four-band equaliser with its high-pass and low-pass filters, from the choice of
 * frequency and Q down to the bits of the output. Selectors and gains become targets in
 * setTargets, smoothers glide to them over half a second, and the bands are redesigned from the
 * smoothed values while audio runs through. The first tests look at targets and glides, the middle
 * ones at sound, channel separation and low rates. The last one runs the stage against a plain
 * loop that recomputes everything, which takes its targets from the stage and so must run after
 * setTargets.
 */
#include "support/DspTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace duna;

namespace
{
// The first row of fields is what goes in, the second what must come out. The cases fill it by
// position, so a field that is added or moved shifts the meaning of each row of the table.
struct TableCase
{
    float lowShelfSelector, lowShelfDb, highBandSelector, highBandDb, lowMidSelector, highMidSelector;
    float lowShelfFrequency, lowShelfQ, highBandFrequency, highBandQ, lowMidFrequency, highMidFrequency;
};

std::ostream& operator<< (std::ostream& out, const TableCase& c)
{
    return out << "LF " << c.lowShelfSelector << " at " << c.lowShelfDb << " dB, HF " << c.highBandSelector << " at "
               << c.highBandDb << " dB, LM " << c.lowMidSelector << ", HM " << c.highMidSelector;
}
} // namespace

// Selector 2 of the high band shows how gain moves its frequency: 8, 9, 10 and 12 kHz at -16, -8,
// 0 and 16 dB, which is 125 Hz per dB. The low shelf's corner depends on its selector alone (610
// Hz at both -16 and 16 dB), while its Q follows the gain.
TEST (EqualiserStage, FrequencyAndQTables)
{
    const TableCase cases[] = {
        { 1, 0, 2, 0, 1, 2,        235.0f, 0.100000001f, 10000.0f, 0.100000001f, 240.0f, 3000.0f },
        { 0, 16, 0, 16, 0, 0,      113.882f, 0.566927016f, 5000.0f, 0.300000012f, 180.0f, 800.0f },
        { 2, -16, 1, -16, 2, 1,    404.205f, 0.366927028f, 8000.0f, 0.100000016f, 500.0f, 1500.0f },
        { 3, -16, 3, 0, 3, 3,      610.0f, 0.366926998f, 18000.0f, 0.100000001f, 700.0f, 5000.0f },
        { 3, 16, 2, -16, 4, 4,     610.0f, 0.566927016f, 8000.0f, 0.100000016f, 1000.0f, 8000.0f },
        { 1, 4, 2, 16, 0, 0,       235.0f, 0.216731757f, 12000.0f, 0.300000012f, 180.0f, 800.0f },
        { 1, 0, 2, -8, 1, 2,       235.0f, 0.100000001f, 9000.0f, 7.4505806e-09f, 240.0f, 3000.0f },
    };

    for (const auto& c : cases)
    {
        EqualiserStage rig;
        dsptest::prepare (rig, 44100.0, 2);

        auto settings = dsptest::defaultSettings();
        dsptest::setGains (settings, c.lowShelfDb, 3.0f, -3.0f, c.highBandDb);
        // The arguments go in chain order, low shelf, low mid, high mid, high, whereas the table
        // lists the high band second.
        dsptest::setSelectors (settings, c.lowShelfSelector, c.lowMidSelector, c.highMidSelector, c.highBandSelector);
        settings.bands[duna::lowMidBand].q = 0.7f;
        settings.bands[duna::highMidBand].q = 0.2f;
        rig.setTargets (settings);

        // By band, in chain order.
        const float frequencies[] = { c.lowShelfFrequency, c.lowMidFrequency, c.highMidFrequency, c.highBandFrequency };
        // The mid bands take their Q straight from the settings; only the two outer bands have
        // theirs derived from the gain.
        const float qs[] = { c.lowShelfQ, 0.7f, 0.2f, c.highBandQ };

        for (const auto band : { duna::lowShelfBand, duna::lowMidBand, duna::highMidBand, duna::highBand })
        {
            // Exact comparison: the expected values are the very floats that the stage's
            // arithmetic gives, down to a Q of 0.100000016 next to one of 0.100000001.
            EXPECT_EQ (rig.chosenFrequency (band), frequencies[band]) << c << ", band " << band;
            EXPECT_EQ (rig.chosenQ (band), qs[band]) << c << ", band " << band;

            using Glide = EqualiserStage::Glide;
            // The gain glides as a linear factor, not in decibels, so the target is converted
            // before comparing.
            EXPECT_EQ (rig.smoother (band, Glide::gain).getTargetValue(), dsptest::decibelsToGain (settings.bands[band].gainDb)) << c << ", band " << band;
            EXPECT_EQ (rig.smoother (band, Glide::frequency).getTargetValue(), frequencies[band]) << c << ", band " << band;
            EXPECT_EQ (rig.smoother (band, Glide::q).getTargetValue(), qs[band]) << c << ", band " << band;
        }

        // The near-zero Q of the high band still gives a usable filter.
        auto input = dsptest::noise (44100, 6);
        auto output = input;
        // One second of mono noise at 44.1 kHz, twice the length of a glide, so the second half
        // runs at the final Q. The bound also catches NaN, because any comparison with NaN is
        // false.
        dsptest::run (rig, output.data(), nullptr, static_cast<int> (output.size()), settings);
        EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float y) { return std::abs (y) < 10.0f; })) << c;
    }
}

TEST (EqualiserStage, UnmatchedChoicesKeepTheirBandsWhereTheyWere)
{
    EqualiserStage rig;
    dsptest::prepare (rig, 48000.0, 2);

    auto settings = dsptest::defaultSettings();
    // Gains unlike the later ones, so that a frequency or Q derived again from the new gain would
    // show as a change.
    dsptest::setGains (settings, 8.0f, 0.0f, 0.0f, 16.0f);
    rig.setTargets (settings);

    const auto bands = { duna::lowShelfBand, duna::lowMidBand, duna::highMidBand, duna::highBand };
    float frequencyBefore[duna::numEqualiserBands], qBefore[duna::numEqualiserBands];
    for (const auto band : bands)
    {
        frequencyBefore[band] = rig.chosenFrequency (band);
        qBefore[band] = rig.chosenQ (band);
    }

    dsptest::setGains (settings, -12.0f, 0.0f, 0.0f, -16.0f);
    // The two gain-dependent bands have no fifth choice.
    const std::pair<float, float> unmatchedChoices[] = { { 4.0f, 5.0f }, { 5.0f, 5.0f }, { 1.5f, 1.5f }, { -1.0f, -1.0f } };
    // The first pair is needed because 4 is a valid choice for the five-way mid bands, which
    // therefore get 5. The 1.5 shows that a selector between two choices is not rounded to either,
    // and -1 covers the lower end.
    for (const auto& [fourWay, fiveWay] : unmatchedChoices)
    {
        dsptest::setSelectors (settings, fourWay, fiveWay, fiveWay, fourWay);
        rig.setTargets (settings);

        for (const auto band : bands)
            EXPECT_EQ (rig.chosenFrequency (band), frequencyBefore[band]) << fourWay << ", " << fiveWay << ", band " << band;

        // The outer bands differ here. The low shelf keeps the Q it had at 8 dB although its gain
        // is now -12 dB, while the high band's Q goes from its value at 16 dB to the one for -16
        // dB even without a matching selector.
        EXPECT_EQ (rig.chosenQ (duna::lowShelfBand), qBefore[duna::lowShelfBand]) << fourWay << ", " << fiveWay;
        EXPECT_EQ (rig.chosenQ (duna::highBand), 0.100000016f) << fourWay << ", " << fiveWay;  // follows its gain every block
    }
}

TEST (EqualiserStage, UnityGainsGiveTheInputBackOnceSettled)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        EqualiserStage rig;
        dsptest::prepare (rig, sampleRate, 2);

        auto settings = dsptest::defaultSettings();
        // The high-pass and low-pass filters would shape the signal at any cut-off, so the output
        // can equal the input only with them off.
        settings.filtersOn = false;
        settings.bands[duna::lowShelfBand].selector = 3.0f;
        settings.bands[duna::highBand].selector = 3.0f;
        settings.bands[duna::lowMidBand].q = 1.0f;

        // Half a second of samples, 22050 at 44.1 kHz: the length of a glide. The 4096 samples
        // after it are the ones compared.
        const auto settle = static_cast<int> (sampleRate / 2);
        const auto input = dsptest::noise (static_cast<size_t> (settle + 4096), 7);
        auto left = input, right = input;
        dsptest::run (rig, left.data(), right.data(), static_cast<int> (input.size()), settings);

        for (size_t i = static_cast<size_t> (settle); i < input.size(); ++i)
        {
            ASSERT_NEAR (left[i], input[i], 2e-6f) << "sample " << i << " at " << sampleRate;
            // Both channels get the same input and share the coefficients, so here even the
            // rounding must agree.
            ASSERT_EQ (left[i], right[i]);
        }
    }
}

// Runs a glide to one sample before its end, checks that it has not arrived, then gives it the
// last sample. The audio is silent because only the band's frequency matters.
TEST (EqualiserStage, SmoothersArriveAfterHalfASecondOfSamples)
{
    for (const double sampleRate : { 44100.0, 48000.0, 88200.0, 22050.0, 32000.0 })
    {
        EqualiserStage rig;
        dsptest::prepare (rig, sampleRate, 1);
        auto settings = dsptest::defaultSettings();
        // Setting the targets and preparing again puts the smoothers on them, so the glide below
        // starts from exactly 240 Hz and not from somewhere on the way there.
        rig.setTargets (settings);
        dsptest::prepare (rig, sampleRate, 1);   // the smoothers arrive at once

        // Glide the low-mid band from 240 to 1000 Hz in blocks that do not divide the ramp.
        settings.bands[duna::lowMidBand].selector = 4.0f;
        const auto rampLength = static_cast<int> (std::floor (0.5 * sampleRate));
        std::vector<float> audio (static_cast<size_t> (rampLength), 0.0f);

        float previousFrequency = 240.0f;
        int done = 0;
        while (done < rampLength - 1)
        {
            // Stops one sample short of the ramp: at 44.1 kHz that is 66 blocks of 333 samples and
            // a last one of 71, 22049 in all.
            const int blockSize = std::min (333, rampLength - 1 - done);
            dsptest::run (rig, audio.data() + done, nullptr, blockSize, settings);
            done += blockSize;
            ASSERT_GT (rig.band (duna::lowMidBand).frequency, previousFrequency);
            previousFrequency = rig.band (duna::lowMidBand).frequency;
        }

        // Held by reference, so the check after the last sample sees the smoother as it is then.
        const auto& glide = rig.smoother (duna::lowMidBand, EqualiserStage::Glide::frequency);
        EXPECT_NE (rig.band (duna::lowMidBand).frequency, 1000.0f) << sampleRate;
        EXPECT_TRUE (glide.isSmoothing()) << sampleRate;
        dsptest::run (rig, audio.data(), nullptr, 1, settings);
        // The last step must land on the target itself; a sum of rounded increments could miss
        // 1000 by a little and fail this comparison.
        EXPECT_EQ (rig.band (duna::lowMidBand).frequency, 1000.0f) << sampleRate;
        EXPECT_FALSE (glide.isSmoothing());
    }
}

TEST (EqualiserStage, StereoChannelsKeepTheirOwnStates)
{
    auto settings = dsptest::defaultSettings();
    dsptest::setGains (settings, 6.0f, -4.0f, 3.0f, 9.0f);
    settings.highPassCutoff = 80.0f;
    settings.lowPassCutoff = 12000.0f;

    // Different noise on each side, so that anything leaking from one channel to the other changes
    // the output.
    const auto leftInput = dsptest::noise (20000, 8);
    const auto rightInput = dsptest::noise (20000, 9, 0.2f);
    const int numSamples = static_cast<int> (leftInput.size());

    EqualiserStage stereo, leftAlone, rightAlone;
    dsptest::prepare (stereo, 48000.0, 2);
    // Prepared for two channels but fed only one, which leaves a second set of states to check at
    // the end. The stage for the right side has a single channel, so there the right input runs
    // through channel 0.
    dsptest::prepare (leftAlone, 48000.0, 2);
    dsptest::prepare (rightAlone, 48000.0, 1);

    auto left = leftInput, right = rightInput, monoLeft = leftInput, monoRight = rightInput;
    dsptest::run (stereo, left.data(), right.data(), numSamples, settings);
    dsptest::run (leftAlone, monoLeft.data(), nullptr, numSamples, settings);
    dsptest::run (rightAlone, monoRight.data(), nullptr, numSamples, settings);

    // Exact equality holds because the coefficients depend on the settings and the sample count,
    // not on the audio or on the number of channels. The last comparison makes sure that the stage
    // did process something.
    EXPECT_EQ (left, monoLeft);
    EXPECT_EQ (right, monoRight);
    EXPECT_NE (left, leftInput);

    // A mono block leaves the second channel's states alone.
    for (const auto band : { duna::lowShelfBand, duna::lowMidBand, duna::highMidBand, duna::highBand })
    {
        EXPECT_NE (leftAlone.band (band).ic1eq[0], 0.0f);
        EXPECT_EQ (leftAlone.band (band).ic1eq[1], 0.0f);
        EXPECT_EQ (leftAlone.band (band).ic2eq[1], 0.0f);
    }
    EXPECT_EQ (leftAlone.highPassFilter().state[1], 0.0f);
    EXPECT_EQ (leftAlone.lowPassFilter().state[1], 0.0f);
}

// Half of these rates is 11025 and 16000 Hz, while the tables above put the high band's selector 3
// at 18 kHz for 0 dB. A design at or above half the rate must not make the output grow without
// limit.
TEST (EqualiserStage, StaysFiniteAtLowHostRates)
{
    for (const double sampleRate : { 22050.0, 32000.0 })
    {
        EqualiserStage rig;
        dsptest::prepare (rig, sampleRate, 2);

        auto settings = dsptest::defaultSettings();
        dsptest::setGains (settings, 16.0f, 10.0f, 10.0f, 16.0f);
        dsptest::setSelectors (settings, 3.0f, 4.0f, 4.0f, 3.0f);
        settings.highPassCutoff = 100.0f;

        // One second, so the glides have ended by the middle and the rest runs on the final
        // design.
        auto left = dsptest::noise (static_cast<size_t> (sampleRate), 10);
        auto right = dsptest::noise (static_cast<size_t> (sampleRate), 11);
        dsptest::run (rig, left.data(), right.data(), static_cast<int> (left.size()), settings);

        for (size_t i = 0; i < left.size(); ++i)
        {
            // NaN fails this too, since it is not less than anything.
            ASSERT_LT (std::abs (left[i]), 100.0f) << "sample " << i << " at " << sampleRate;
            ASSERT_LT (std::abs (right[i]), 100.0f) << "sample " << i << " at " << sampleRate;
        }
    }
}

// The equaliser loop as plainly stated: every coefficient recomputed at every
// sample, from smoothers of its own that are given the stage's targets. The
// stage skips recomputations whose inputs did not change and must give exactly
// the same bits.
namespace
{
struct PlainEqualiser
{
    using Glide = EqualiserStage::Glide;
    // The order is that of the second index of smoothers: 0 is gain, 1 is frequency, 2 is Q. The
    // loops in process rely on it.
    static constexpr Glide glides[] = { Glide::gain, Glide::frequency, Glide::q };

    EqBand bands[duna::numEqualiserBands];
    OnePoleFilter highPassFilter, lowPassFilter;
    EqSmoother smoothers[duna::numEqualiserBands][3];

    void prepare (double sampleRate, int numChannels)
    {
        const juce::dsp::ProcessSpec spec { sampleRate, 512, static_cast<juce::uint32> (numChannels) };
        highPassFilter.prepare (spec);
        lowPassFilter.prepare (spec);
        for (size_t band = 0; band < duna::numEqualiserBands; ++band)
        {
            if (band == duna::lowShelfBand)
                bands[band].prepareShelf (spec);
            else
                bands[band].prepareBell (spec);

            // The same half second as the stage's own glides; another length would make the
            // coefficients drift apart from the first gliding block on.
            for (auto& smoother : smoothers[band])
                smoother.reset (sampleRate, 0.5);
        }
    }

    // Clears the filter states only. The smoothers keep their place, so a glide that is under way
    // goes on after a reset, and the stage has to behave likewise.
    void reset()
    {
        highPassFilter.reset();
        lowPassFilter.reset();
        for (auto& band : bands)
            band.reset();
    }

    void process (float* left, float* right, int numSamples, const EqualiserBlockSettings& settings,
                  const EqualiserStage& targetsFrom)
    {
        // Copying the targets keeps the selector tables out of the comparison: a difference can
        // then come only from smoothing, design or filtering. The stage must already have been
        // given this block's settings.
        for (const auto band : { duna::lowShelfBand, duna::lowMidBand, duna::highMidBand, duna::highBand })
            for (size_t g = 0; g < 3; ++g)
                smoothers[band][g].setTargetValue (targetsFrom.smoother (band, glides[g]).getTargetValue());

        const float highPassCutoffTimesPi = settings.highPassCutoff * 3.1415927f;
        const float lowPassCutoffTimesPi = settings.lowPassCutoff * 3.1415927f;

        for (int i = 0; i < numSamples; ++i)
        {
            // The smoothers advance once per sample, ahead of the channel loop, so both channels
            // use the same coefficients and a stereo block glides no faster than a mono one. Bands
            // that are switched off glide along as well.
            for (size_t band = 0; band < duna::numEqualiserBands; ++band)
            {
                const float gain = smoothers[band][0].getNextValue();
                const float frequency = smoothers[band][1].getNextValue();
                const float q = smoothers[band][2].getNextValue();

                if (band == duna::lowShelfBand)
                    bands[band].updateShelfCoefficients (frequency, q, gain);
                else
                    bands[band].updateBellCoefficients (frequency, q, gain);
            }
            highPassFilter.updateCoefficients (highPassCutoffTimesPi);
            lowPassFilter.updateCoefficients (lowPassCutoffTimesPi);

            for (int channel = 0; channel < (right != nullptr ? 2 : 1); ++channel)
            {
                float& sample = (channel == 0 ? left : right)[i];
                float x = sample;
                if (settings.filtersOn)
                    x = highPassFilter.processHighPassSample (x, channel);

                // A band that is off is skipped altogether: its states stay as they were and are
                // picked up again when it is switched back on.
                for (size_t band = 0; band < duna::numEqualiserBands; ++band)
                    if (settings.bands[band].on)
                        x = band == duna::lowShelfBand ? bands[band].processShelfSample (x, channel)
                                                       : bands[band].processBellSample (x, channel);

                if (settings.filtersOn)
                    x = lowPassFilter.processLowPassSample (x, channel);
                sample = x;
            }
        }
    }
};

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    // Compares bytes, which is stricter than == for zeros, since 0 and -0 differ, and lets equal
    // NaNs match. The sizes are compared first, so memcmp stays within both vectors.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

void expectSameBand (const EqBand& a, const EqBand& b, size_t band)
{
    EXPECT_TRUE (sameBits (a.ic1eq, b.ic1eq) && sameBits (a.ic2eq, b.ic2eq)) << "band " << band;
    // Covers frequency and the floats laid out after it, fourteen in all, so this count and the
    // member order of EqBand belong together.
    EXPECT_EQ (std::memcmp (&a.frequency, &b.frequency, sizeof (float) * 14), 0) << "band " << band;
}
} // namespace

// Sends the same noise and the same changing settings through both equalisers, block by block, and
// compares output, states and coefficients at the end.
TEST (EqualiserStage, SkippingUnchangedRecomputationsChangesNoBit)
{
    EqualiserStage skipping;
    PlainEqualiser recomputing;
    dsptest::prepare (skipping, 44100.0, 2);
    recomputing.prepare (44100.0, 2);

    const auto leftInput = dsptest::noise (200000, 12);
    const auto rightInput = dsptest::noise (200000, 13);
    auto skippingLeft = leftInput, skippingRight = rightInput, recomputingLeft = leftInput, recomputingRight = rightInput;

    // A fixed seed, so a failure can be repeated with the same settings.
    juce::Random random (14);
    auto settings = dsptest::defaultSettings();
    size_t position = 0;
    int stillBlocks = 0, glidingBlocks = 0;

    for (int block = 0; position < leftInput.size(); ++block)
    {
        // Now and then the knobs move and glide for half a second; in between the
        // glides run out (some in mid-block) and the knobs stay still. Switches
        // and cut-offs change more often.
        if (block % 60 == 0 || block == 61)
        {
            // Some values are set on purpose. Block 60 holds only 64 samples, so the new targets
            // at block 61 catch the glides just after their start. Block 60 also puts the high mid
            // at 0 dB, and block 120 the high band at -8 dB, where the table test has a Q close to
            // zero.
            dsptest::setGains (settings, random.nextFloat() * 32.0f - 16.0f, random.nextFloat() * 20.0f - 10.0f,
                               block == 60 ? 0.0f : random.nextFloat() * 20.0f - 10.0f,
                               block == 120 ? -8.0f : random.nextFloat() * 32.0f - 16.0f);
            // The ranges, 0 to 3 and 0 to 4, contain only choices that exist; the unmatched ones
            // have a test of their own.
            settings.bands[duna::lowShelfBand].selector = static_cast<float> (random.nextInt (4));
            settings.bands[duna::highBand].selector = static_cast<float> (random.nextInt (4));
            settings.bands[duna::lowMidBand].selector = static_cast<float> (random.nextInt (5));
            settings.bands[duna::highMidBand].selector = static_cast<float> (random.nextInt (5));
            settings.bands[duna::lowMidBand].q = 0.1f + 0.9f * random.nextFloat();
            settings.bands[duna::highMidBand].q = 0.1f + 0.9f * random.nextFloat();
        }
        if (block % 5 == 0)
        {
            settings.lowPassCutoff = 8000.0f + 12000.0f * random.nextFloat();
            settings.highPassCutoff = 20.0f + 80.0f * random.nextFloat();
            settings.filtersOn = random.nextBool();
            for (auto& band : settings.bands)
                band.on = random.nextBool();
        }

        const bool mono = block % 11 == 10;
        // Lengths cycle through 64, 321, 578 and 835 samples, with a very short block every
        // thirteenth time: block 13 has 1 + 3 = 4 samples. The minimum cuts the last block to what
        // is left of the input.
        const int blockSize = std::min (static_cast<int> (leftInput.size() - position),
                                        block % 13 == 0 ? 1 + block % 5 : 64 + 257 * (block % 4));

        // This comes first because the plain equaliser reads its targets from the stage. It also
        // has to precede isGliding, which is to count a block as gliding when its own settings
        // start the movement.
        skipping.setTargets (settings);
        recomputing.process (recomputingLeft.data() + position, mono ? nullptr : recomputingRight.data() + position,
                             blockSize, settings, skipping);

        ++(skipping.isGliding() ? glidingBlocks : stillBlocks);
        dsptest::run (skipping, skippingLeft.data() + position, mono ? nullptr : skippingRight.data() + position, blockSize, settings);
        position += static_cast<size_t> (blockSize);

        // A new rate must be designed for even where no knob moved since.
        if (block == 150)
        {
            // The gains and selectors last moved at block 120, so their glides are still under way
            // here and end with the prepare. The blocks up to 180 then run without a glide, yet
            // need coefficients for 48 kHz.
            dsptest::prepare (skipping, 48000.0, 2);
            recomputing.prepare (48000.0, 2);
        }
        if (block == 200)
        {
            // Comes twenty blocks into the glides started at block 180, so the states are cleared
            // while the coefficients are still moving.
            skipping.reset();
            recomputing.reset();
        }
    }

    // Both kinds of block must really have occurred. Without still blocks there would be few
    // recomputations to skip, and the comparison would prove little.
    EXPECT_GT (stillBlocks, 20);
    EXPECT_GT (glidingBlocks, 20);
    EXPECT_TRUE (sameBits (skippingLeft, recomputingLeft));
    EXPECT_TRUE (sameBits (skippingRight, recomputingRight));
    // Two equalisers that both pass the audio through untouched would agree as well; this rules
    // that out.
    EXPECT_FALSE (sameBits (skippingLeft, leftInput));
    // The output alone could hide a difference in a band that is switched off at the end, so its
    // coefficients and states are compared too.
    for (const auto band : { duna::lowShelfBand, duna::lowMidBand, duna::highMidBand, duna::highBand })
        expectSameBand (skipping.band (band), recomputing.bands[band], band);
    EXPECT_TRUE (sameBits (skipping.lowPassFilter().state, recomputing.lowPassFilter.state));
    EXPECT_TRUE (sameBits (skipping.highPassFilter().state, recomputing.highPassFilter.state));
}
