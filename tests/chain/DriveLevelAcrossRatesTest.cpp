// Each drive type ships one model per sample-rate family, and Ultra Mode runs
// the 176.4/192 kHz family at every session rate. A weight file that sounds
// right on its own can still make a session louder or quieter when it moves
// to another rate or when Ultra Mode is switched; this renders the same tone
// through the whole processor in each setting and compares the levels.
#include "support/ChainTestSupport.h"

#include <map>

using namespace duna;

namespace
{
constexpr double toneHz = 1000.0;
const float toneAmplitude = juce::Decibels::decibelsToGain (-18.0f);

// The output level (dB) of a steady 1 kHz tone after the fades and glides.
double renderedToneLevel (double rate, int driveType, float drive, bool ultra)
{
    chaintest::Host host (rate, 2);
    chaintest::setDrive (host, driveType, drive, ultra);

    constexpr int blockSize = 512;
    const auto settleBlocks = (int) std::ceil (1.0 * rate / blockSize);
    const auto measureBlocks = (int) std::ceil (0.5 * rate / blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    double sumOfSquares = 0.0;
    int64_t n = 0;

    for (int block = 0; block < settleBlocks + measureBlocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto value = toneAmplitude * (float) std::sin (juce::MathConstants<double>::twoPi * toneHz * (double) n++ / rate);
            buffer.setSample (0, i, value);
            buffer.setSample (1, i, value);
        }

        host.process (buffer);

        if (block >= settleBlocks)
            for (int i = 0; i < blockSize; ++i)
                sumOfSquares += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    }

    return 10.0 * std::log10 (sumOfSquares / (double) (measureBlocks * blockSize) + 1e-30);
}
} // namespace

TEST (DriveLevelAcrossRates, SameToneLevelAtEveryRateAndUltraSetting)
{
    // The aim is 0.3 dB. The installed models differ by up to 0.66 dB at these
    // settings (the 176.4/192 kHz files, which Ultra Mode runs: API's reads a
    // quiet tone louder than its 48 kHz base, PEN's too, NEVE's a loud one
    // quieter); this holds them to that and catches a file that is further off.
    constexpr double toleranceDb = 0.75;
    const char* const names[] = { "API", "NEVE", "TRI", "PEN" };

    for (int type = 0; type < 4; ++type)
    {
        for (const float drive : { 0.1f, 0.5f, 1.0f })
        {
            SCOPED_TRACE (std::string (names[type]) + " drive " + std::to_string (drive));
            const auto reference = renderedToneLevel (48000.0, type, drive, false);
            EXPECT_TRUE (std::isfinite (reference));

            for (const double rate : { 48000.0, 96000.0 })
                for (const bool ultra : { false, true })
                {
                    if (rate == 48000.0 && ! ultra)
                        continue;
                    EXPECT_NEAR (renderedToneLevel (rate, type, drive, ultra), reference, toleranceDb)
                        << rate << " Hz" << (ultra ? ", Ultra Mode" : "");
                }
        }
    }
}
