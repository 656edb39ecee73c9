/*
 * Builds a four-bar stereo groove at 120 BPM by summing synthesized notes into one buffer, then
 * scales the whole to a fixed peak. makeDemoClip walks the bars and calls one helper per drum hit,
 * bass note or chord; each helper hands ClipWriter a function of time that returns one sample.
 * Many of those functions carry oscillator or filter state, so they depend on being called once
 * per sample in rising time. Snares and hats draw from one shared random generator, so reordering,
 * adding or lengthening such hits changes the noise of those after them.
 */
#include "host/DemoClip.h"

#include <cmath>

namespace duna::host
{

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double bpm = 120.0;
constexpr double beatSeconds = 60.0 / bpm;
constexpr int numBars = 4;

// Note 69 is 440 Hz and 12 notes make an octave: note 33 gives 440 * 2^-3 = 55 Hz.
double midiToHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

// One-pole low-pass coefficient for a cut-off in Hz.
double onePoleCoefficient (double cutoffHz, double rate) { return 1.0 - std::exp (-twoPi * cutoffHz / rate); }

// Mixes notes into a buffer it does not own: the buffer must outlive the writer and have at least
// two channels.
class ClipWriter
{
public:
    explicit ClipWriter (juce::AudioBuffer<float>& b) : buffer (b) {}

    // Adds `numSamples` values of `voice(t)` (t in seconds since the note start)
    // at `startSeconds`, with the given left and right gains.
    template <typename Voice>
    void add (double startSeconds, double durationSeconds, float leftGain, float rightGain, Voice&& voice)
    {
        const auto start = (int) std::lround (startSeconds * demoClipSampleRate);
        const auto length = (int) std::lround (durationSeconds * demoClipSampleRate);

        // Samples past the end of the buffer are dropped, so a late note is cut short; a negative
        // start is not caught. Adding instead of overwriting lets notes overlap.
        for (int i = 0; i < length && start + i < buffer.getNumSamples(); ++i)
        {
            const auto value = (float) voice ((double) i / demoClipSampleRate);
            buffer.addSample (0, start + i, value * leftGain);
            buffer.addSample (1, start + i, value * rightGain);
        }
    }

private:
    juce::AudioBuffer<float>& buffer;
};

void addKick (ClipWriter& clip, double when)
{
    double phase = 0.0;
    clip.add (when, 0.4, 0.9f, 0.9f, [phase] (double t) mutable {
        const auto frequency = 48.0 + 110.0 * std::exp (-t / 0.025);
        // The pitch falls from 158 Hz towards 48 Hz, so the phase is summed step by step; sin
        // (twoPi * frequency * t) would not follow the sweep properly.
        phase += twoPi * frequency / demoClipSampleRate;
        return std::sin (phase) * std::exp (-t / 0.13);
    });
}

void addSnare (ClipWriter& clip, double when, juce::Random& random)
{
    // The generator is captured by reference so that each hit moves it on; a copy would restart
    // every snare from the caller's unchanged state.
    clip.add (when, 0.3, 0.5f, 0.55f, [&random] (double t) {
        const auto noise = random.nextDouble() * 2.0 - 1.0;
        return 0.55 * noise * std::exp (-t / 0.07) + 0.5 * std::sin (twoPi * 185.0 * t) * std::exp (-t / 0.045);
    });
}

void addHat (ClipWriter& clip, double when, double decaySeconds, juce::Random& random)
{
    double lowPassed = 0.0;
    const auto coefficient = onePoleCoefficient (6000.0, demoClipSampleRate);
    // Noise minus its low-passed copy leaves the high part. Six decay times bring the envelope to
    // exp (-6), about 0.0025, before the cut: a decay of 0.025 lasts 0.15 s.
    clip.add (when, decaySeconds * 6.0, 0.12f, 0.18f, [&random, lowPassed, coefficient, decaySeconds] (double t) mutable {
        const auto noise = random.nextDouble() * 2.0 - 1.0;
        lowPassed += coefficient * (noise - lowPassed);
        return (noise - lowPassed) * std::exp (-t / decaySeconds);
    });
}

void addBassNote (ClipWriter& clip, double when, double duration, int note)
{
    const auto frequency = midiToHz (note);
    double phase = 0.0, stage1 = 0.0, stage2 = 0.0;
    clip.add (when, duration, 0.42f, 0.42f, [=] (double t) mutable {
        phase += frequency / demoClipSampleRate;
        phase -= std::floor (phase);
        const auto saw = 2.0 * phase - 1.0;
        const auto cutoff = 250.0 + 1400.0 * std::exp (-t / 0.06);
        const auto coefficient = onePoleCoefficient (cutoff, demoClipSampleRate);
        stage1 += coefficient * (saw - stage1);
        stage2 += coefficient * (stage1 - stage2);
        const auto attack = juce::jmin (1.0, t / 0.004);
        // Fades the last 20 ms to zero to avoid a click: 10 ms before the end the factor is 0.5.
        const auto release = juce::jlimit (0.0, 1.0, (duration - t) / 0.02);
        return stage2 * attack * release * std::exp (-t / 0.5);
    });
}

void addChordStab (ClipWriter& clip, double when, double duration, const int (&notes)[3])
{
    for (int voice = 0; voice < 3; ++voice)
    {
        const auto frequency = midiToHz (notes[voice]);

        // Each side detuned its own way, which spreads the chord across the stereo field.
        for (int side = 0; side < 2; ++side)
        {
            const auto detune = std::pow (2.0, (side == 0 ? -7.0 : 7.0) / 1200.0);
            // Different starting phases keep the six saws from lining up. The last one starts at
            // 0.37 * 2 + 0.5 = 1.24, which the floor below wraps into 0 to 1.
            double phase = 0.37 * voice + 0.5 * side, smoothed = 0.0;
            const auto coefficient = onePoleCoefficient (2200.0, demoClipSampleRate);
            clip.add (when, duration, side == 0 ? 0.075f : 0.0f, side == 1 ? 0.075f : 0.0f, [=] (double t) mutable {
                phase += frequency * detune / demoClipSampleRate;
                phase -= std::floor (phase);
                smoothed += coefficient * ((2.0 * phase - 1.0) - smoothed);
                const auto attack = juce::jmin (1.0, t / 0.015);
                const auto release = juce::jlimit (0.0, 1.0, (duration - t) / 0.05);
                return smoothed * attack * release * (0.55 + 0.45 * std::exp (-t / 0.25));
            });
        }
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoClip()
{
    const auto barSeconds = 4.0 * beatSeconds;
    const auto totalSeconds = numBars * barSeconds + 0.5; // room for the last notes to ring out
    juce::AudioBuffer<float> buffer (2, (int) std::lround (totalSeconds * demoClipSampleRate));
    // Needed because a new AudioBuffer's samples are uninitialised and the notes are added to what
    // is there.
    buffer.clear();

    ClipWriter clip (buffer);
    juce::Random random (20260101);

    // A minor, F, C, G: root notes for the bass, triads for the chords.
    const int roots[numBars] = { 33, 29, 36, 31 };
    const int chords[numBars][3] = { { 57, 60, 64 }, { 57, 60, 65 }, { 55, 60, 64 }, { 55, 59, 62 } };
    // Semitones above the bar's root, one per half beat: the last step of the first bar is 33 + 10
    // = 43.
    const int bassPattern[8] = { 0, 0, 12, 0, 7, 0, 12, 10 };

    for (int bar = 0; bar < numBars; ++bar)
    {
        const auto barStart = bar * barSeconds;

        for (int beat = 0; beat < 4; ++beat)
        {
            const auto beatStart = barStart + beat * beatSeconds;

            if (beat == 0 || beat == 2)
                addKick (clip, beatStart);
            else
                addSnare (clip, beatStart, random);

            addHat (clip, beatStart, 0.025, random);
            addHat (clip, beatStart + 0.5 * beatSeconds, beat == 3 ? 0.09 : 0.02, random);
        }

        if (bar % 2 == 1)
            addKick (clip, barStart + 2.5 * beatSeconds);

        for (int step = 0; step < 8; ++step)
            addBassNote (clip, barStart + step * 0.5 * beatSeconds, 0.45 * beatSeconds, roots[bar] + bassPattern[step]);

        addChordStab (clip, barStart, 1.4 * beatSeconds, chords[bar]);
        addChordStab (clip, barStart + 1.5 * beatSeconds, 2.4 * beatSeconds, chords[bar]);
    }

    // Peak at -6 dBFS leaves the drive and the EQ boosts headroom.
    const auto peak = buffer.getMagnitude (0, buffer.getNumSamples());
    // One gain for both channels keeps the stereo balance, and a silent buffer is left alone to
    // avoid dividing by zero. A peak of 1.25 gives a gain of 0.4.
    if (peak > 0.0f)
        buffer.applyGain (0.5f / peak);

    return buffer;
}

} // namespace duna::host
