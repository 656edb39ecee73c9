#pragma once

#include "models/Float4.h"
#include "models/LstmNetwork.h"

namespace duna
{
// The LSTM step exists once per vector width. Every kernel forms each unit's
// sums in the same order with separately rounded multiplies and adds (no fused
// multiply-add) and computes the activations on four-lane chunks with the same
// reciprocal-square-root estimate, so all of them give bit-identical results;
// the wider ones only compute several gate vectors at once.
enum class SimdPath
{
    fourLane,   // SSE on x86-64, plain floats elsewhere
    avx2,       // eight lanes
    avx512      // sixteen lanes
};

// What a block kernel did: how many samples it processed, and whether it
// stopped early because the last of them left the network at a fixed point.
struct LstmBlockRun
{
    int numProcessed;
    bool reachedFixedPoint;
};

struct LstmKernels
{
    // One time step of a layer.
    void (*forward1) (LstmLayer<1>&, const float (&)[4]) noexcept;
    void (*forward2) (LstmLayer<2>&, const float (&)[4]) noexcept;
    void (*forward3) (LstmLayer<3>&, const float (&)[4]) noexcept;

    // A whole block of the one-input network: for each sample, one step on it
    // and output = dense output + sample. h and c stay in the kernel for the
    // block; afterwards the network is exactly as after that many single steps
    // (inputs, gate values, c and h of the last one). input may be output.
    // With stopAtFixedPoint the block ends early after the first step on a
    // zero sample (+0 or -0) that left h and c bit for bit as they were: every
    // further step on a sample of the same bits would repeat its output and
    // change nothing.
    LstmBlockRun (*process1) (LstmNetwork<1>&, const float* input, float* output, int numSamples,
                              bool stopAtFixedPoint) noexcept;
};

namespace lstm_kernels
{
    extern const LstmKernels fourLane;
   #if DUNA_X86_64
    extern const LstmKernels avx2;
    extern const LstmKernels avx512;
   #endif
}

// The widest supported path is chosen once when the library loads. Tests and
// benchmarks switch paths to compare them; nothing else needs to.
bool isSimdPathSupported (SimdPath) noexcept;
SimdPath widestSupportedSimdPath() noexcept;
SimdPath activeSimdPath() noexcept;
bool useSimdPath (SimdPath) noexcept;     // false, and no change, when unsupported
const char* getSimdPathName (SimdPath) noexcept;

const LstmKernels& activeLstmKernels() noexcept;

} // namespace duna
