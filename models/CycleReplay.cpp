#include "models/CycleReplay.h"

#include <algorithm>
#include <cstring>

namespace duna
{
namespace
{
constexpr int hiddenSize = LstmLayer<1>::hiddenSize;

bool isPositiveZero (float sample) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return bits == 0;
}

int positiveZerosAtStart (const float* input, int numSamples) noexcept
{
    int n = 0;
    while (n < numSamples && isPositiveZero (input[n]))
        ++n;
    return n;
}

bool holds (const LstmLayer<1>& layer, const CycleReplay::State& state) noexcept
{
    return std::memcmp (layer.hiddenState, state.values, sizeof (layer.hiddenState)) == 0
        && std::memcmp (layer.cellState, state.values + hiddenSize, sizeof (layer.cellState)) == 0;
}

void keep (const LstmLayer<1>& layer, CycleReplay::State& state) noexcept
{
    std::memcpy (state.values, layer.hiddenState, sizeof (layer.hiddenState));
    std::memcpy (state.values + hiddenSize, layer.cellState, sizeof (layer.cellState));
}

void restore (LstmLayer<1>& layer, const CycleReplay::State& state) noexcept
{
    std::memcpy (layer.hiddenState, state.values, sizeof (layer.hiddenState));
    std::memcpy (layer.cellState, state.values + hiddenSize, sizeof (layer.cellState));
}
} // namespace

void CycleReplay::forget() noexcept
{
    stage = Stage::idle;
    silentSteps = 0;
    stretchesSinceAnchor = 0;
    hasAnchor = false;
    numRecorded = 0;
    period = 0;
    phase = 0;
}

void CycleReplay::beginBlock (const LstmLayer<1>& layer, std::intptr_t mode) noexcept
{
    if (stage == Stage::idle)
    {
        floatingPointMode = mode;
        return;
    }

    // The network must be where this left it: after the last kept step while
    // replaying, after the last recorded one (or at the anchor) while recording.
    const auto stillHolds = [&]
    {
        switch (stage)
        {
            case Stage::replaying: return holds (layer, states[(phase + period - 1) % period]);
            case Stage::recording: return holds (layer, numRecorded == 0 ? anchor : states[numRecorded - 1]);
            case Stage::idle:
            case Stage::searching:
            case Stage::tooLong:   break;
        }
        return true;
    };

    if (mode != floatingPointMode || ! stillHolds())
    {
        forget();
        floatingPointMode = mode;
    }
}

int CycleReplay::process (LstmNetwork<1>& network, const LstmKernels& kernels,
                          const float* input, float* output, int numSamples) noexcept
{
    if (stage != Stage::recording && stage != Stage::replaying)
        return 0;

    const auto run = positiveZerosAtStart (input, numSamples);

    if (run == 0)
    {
        forget();
        return 0;
    }

    if (stage == Stage::recording)
    {
        for (int i = 0; i < run; ++i)
        {
            kernels.process1 (network, input + i, output + i, 1, false);
            keep (network.lstm, states[numRecorded]);
            outputs[numRecorded] = output[i];
            ++numRecorded;

            if (holds (network.lstm, anchor))
            {
                stage = Stage::replaying;
                period = numRecorded;
                phase = 0;
                return i + 1;
            }

            if (numRecorded == maxPeriod)
            {
                stage = Stage::tooLong;
                return i + 1;
            }
        }

        return run;
    }

    // Replaying: all but the last sample of the run from the kept outputs (the
    // input is +0 throughout, so in-place writing loses nothing)...
    for (int i = 0; i < run - 1; ++i)
    {
        output[i] = outputs[phase];
        phase = phase + 1 == period ? 0 : phase + 1;
    }

    // ...and the last computed from the kept state before it, which leaves the
    // network exactly as computing every step would.
    restore (network.lstm, states[(phase + period - 1) % period]);
    kernels.process1 (network, input + run - 1, output + run - 1, 1, false);

    std::uint32_t computedBits, keptBits;
    std::memcpy (&computedBits, output + run - 1, sizeof (computedBits));
    std::memcpy (&keptBits, outputs + phase, sizeof (keptBits));

    if (computedBits != keptBits || ! holds (network.lstm, states[phase]))
        forget();
    else
        phase = phase + 1 == period ? 0 : phase + 1;

    return run;
}

CycleReplay::Stretch CycleReplay::nextStretch (const float* input, int numSamples) const noexcept
{
    const auto zeros = positiveZerosAtStart (input, numSamples);

    if (zeros == 0)
    {
        int length = 1;
        while (length < numSamples && ! isPositiveZero (input[length]))
            ++length;
        return { length, false };
    }

    if (stage == Stage::tooLong)
        return { zeros, true };

    const auto toNextLook = stride - (int) (silentSteps % stride);
    return { std::min (zeros, toNextLook), true };
}

void CycleReplay::computed (const LstmLayer<1>& layer, Stretch stretch, int count) noexcept
{
    if (! stretch.silent)
    {
        forget();
        return;
    }

    if (stage == Stage::tooLong)
        return;

    stage = Stage::searching;
    silentSteps += count;

    if (count < stretch.length || silentSteps % stride != 0)
        return;

    if (hasAnchor && holds (layer, anchor))
    {
        stage = Stage::recording;
        numRecorded = 0;
        return;
    }

    // Brent's search: the anchor moves on after 1, 2, 4 ... stretches without
    // a match, so it comes to lie inside the cycle, and then stays long enough
    // for the cycle to come round to it. A cycle of P steps comes back to the
    // same place among the stretches after P / gcd (P, stride) <= P stretches.
    if (! hasAnchor)
    {
        keep (layer, anchor);
        hasAnchor = true;
        stretchesSinceAnchor = 0;
        window = 1;
    }
    else if (++stretchesSinceAnchor >= window)
    {
        keep (layer, anchor);
        stretchesSinceAnchor = 0;
        window = std::min (window * 2, maxPeriod);
    }
}

} // namespace duna
