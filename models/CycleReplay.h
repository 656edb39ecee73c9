#pragma once

#include "models/LstmKernels.h"

#include <cstdint>

namespace duna
{
// Under digital silence many drive models never come to rest but fall into a
// cycle: after P steps on +0 samples their whole state, every unit's h and c
// exactly as the kernel holds them, is back bit for bit where it was. Every
// step is a function of that state and the sample alone, so from there on the
// outputs repeat with period P for as long as the input stays +0, and they may
// be replayed instead of computed.
//
// A slot finds a cycle in three stages, each on +0 samples only:
// - searching: the slot's own computing runs in stretches of `stride` steps;
//   at each stretch's end the state is compared with an anchor state, which is
//   moved on after 1, 2, 4 ... 64 stretches without a match (Brent's way of
//   finding a cycle without knowing its length). A cycle of P <= 64 steps comes
//   back to an anchor inside it within 64 stretches. A match only proves that
//   the state came back after some multiple of the stride; it starts
//   recording, which is what decides.
// - recording: up to 64 single steps from the anchor, keeping each step's
//   state and output, until the state is the anchor's again: P is then the
//   number of steps. No return within 64 steps: the cycle is longer than
//   this keeps, and the search rests until the silence ends.
// - replaying: each +0 sample gets the next of the P kept outputs. The last
//   sample of every run of +0 (at the end of a block, or before a sample of
//   other bits) is computed from the kept state before it, so that between
//   blocks and after the replay the network is exactly as if every step had
//   been computed (h, c, gate values and inputs alike); that step must give
//   the kept state and output, or the cycle is dropped.
//
// Anything else ends it all: a sample that is not +0 (-0 and NaN included), a
// change of the floating-point mode, a network state between blocks that is
// not the one this left (a reset, a load). The duna::isFixedPointShortcutEnabled
// switch turns this off with the fixed-point shortcut.
class CycleReplay
{
public:
    static constexpr int maxPeriod = 64;
    static constexpr int stride = 64;

    enum class Stage { idle, searching, recording, replaying, tooLong };

    // A stretch the caller computes itself: its length, and whether it is a
    // run of +0 samples.
    struct Stretch
    {
        int length;
        bool silent;
    };

    // Forgets any cycle, search or recording.
    void forget() noexcept;

    // Called before each block: forgets what no longer holds for the network's
    // state or under the current floating-point mode.
    void beginBlock (const LstmLayer<1>& layer, std::intptr_t floatingPointMode) noexcept;

    // While recording or replaying: takes the run of +0 samples at the start of
    // input (recording takes one step at a time, up to the end of the
    // recording), writes their outputs and returns how many it took. Returns 0,
    // having forgotten the cycle, when input starts with another sample, and 0
    // in the other stages.
    int process (LstmNetwork<1>& network, const LstmKernels& kernels,
                 const float* input, float* output, int numSamples) noexcept;

    // The next stretch for the caller to compute: a run of +0 samples up to the
    // next place the search looks at the state, or the samples up to the next +0.
    Stretch nextStretch (const float* input, int numSamples) const noexcept;

    // After the caller computed the first `count` samples of a stretch (fewer
    // than its length when the network came to rest at a fixed point).
    void computed (const LstmLayer<1>& layer, Stretch stretch, int count) noexcept;

    Stage getStage() const noexcept { return stage; }

    // The period of the cycle being replayed, else 0.
    int getPeriod() const noexcept { return stage == Stage::replaying ? period : 0; }

    // The state of one step: h of every unit, then c.
    struct State
    {
        alignas (16) float values[2 * LstmLayer<1>::hiddenSize];
    };

    //==============================================================================
    // Kept in the open, as DriveModel::FixedPoint is, so that tests can look
    // and plant faults.
    Stage stage = Stage::idle;
    std::intptr_t floatingPointMode = 0;

    // searching
    std::int64_t silentSteps = 0;     // +0 steps computed since the search began
    int stretchesSinceAnchor = 0;
    int window = 1;                   // stretches to compare with the anchor before moving it
    bool hasAnchor = false;
    State anchor {};

    // recording and replaying
    int numRecorded = 0;
    int period = 0;
    int phase = 0;                    // the kept step the next +0 sample replays
    State states[maxPeriod] {};       // the state after each step of the cycle
    float outputs[maxPeriod] {};      // the output of each step
};

} // namespace duna
