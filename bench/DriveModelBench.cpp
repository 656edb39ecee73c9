// The drive model's per-sample cost: one channel, and two channels the way the
// processor runs them (the left slot over the left block, then the right slot
// over the right block), for the four-lane path and each wider path that this
// processor supports, each path forced in turn. The argument is the block size:
// the kernels keep h and c in registers for a block and look themselves up once
// per block, so short blocks show what that costs. "per_sample" is the time per
// sample frame of all channels, "per_channel_sample" per sample of one channel.
// bench/README.md has the figures and how they were taken.

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "models/DriveModel.h"
#include "models/LstmKernels.h"

#include <array>
#include <cmath>
#include <memory>
#include <random>

namespace duna
{
namespace
{
    // Random weights of the size a trained model has; the cost does not
    // depend on the values as long as no denormals arise.
    void fillWithRandomWeights (DriveModel& model, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> weight (-0.3f, 0.3f);
        const auto randomRows = [&] (size_t rows, size_t columns)
        {
            std::vector<std::vector<float>> m (rows, std::vector<float> (columns));
            for (auto& row : m)
                for (auto& w : row)
                    w = weight (rng);
            return m;
        };

        auto& network = model.network1;
        network.lstm.setInputWeights (randomRows (1, 160));
        network.lstm.setRecurrentWeights (randomRows (40, 160));
        network.lstm.setBiases (randomRows (1, 160)[0]);
        for (auto& w : network.dense.weights)
            w = weight (rng);
        network.dense.bias[0] = weight (rng);
        model.inputSize = 1;
    }

    void driveModelProcess (benchmark::State& state, SimdPath path, int numChannels)
    {
        const int blockSize = (int) state.range (0);
        const auto previous = activeSimdPath();
        if (! useSimdPath (path))
        {
            state.SkipWithError ("this processor does not offer the path");
            return;
        }

        auto models = std::make_unique<std::array<DriveModel, 2>>();
        std::array<std::vector<float>, 2> input, output;

        for (size_t channel = 0; channel < 2; ++channel)
        {
            fillWithRandomWeights ((*models)[channel], 1 + (unsigned) channel);
            input[channel].resize ((size_t) blockSize);
            output[channel].resize ((size_t) blockSize);
            for (size_t i = 0; i < (size_t) blockSize; ++i)
                input[channel][i] = 0.5f * std::sin (0.02f * (float) (i * (channel + 1)));
        }

        juce::ScopedNoDenormals noDenormals;

        for (auto _ : state)
        {
            for (size_t channel = 0; channel < (size_t) numChannels; ++channel)
                (*models)[channel].process (input[channel].data(), output[channel].data(), blockSize);

            benchmark::DoNotOptimize (output[0].data());
            benchmark::ClobberMemory();
        }

        const auto frames = (double) state.iterations() * blockSize;
        state.counters["per_sample"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["per_channel_sample"] = benchmark::Counter (frames * numChannels,
                                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.SetLabel (getSimdPathName (path));
        useSimdPath (previous);
    }
}

BENCHMARK_CAPTURE (driveModelProcess, fourLane_oneChannel, SimdPath::fourLane, 1)->Arg (16)->Arg (512);
BENCHMARK_CAPTURE (driveModelProcess, fourLane_twoChannels, SimdPath::fourLane, 2)->Arg (16)->Arg (512);
BENCHMARK_CAPTURE (driveModelProcess, avx2_oneChannel, SimdPath::avx2, 1)->Arg (16)->Arg (512);
BENCHMARK_CAPTURE (driveModelProcess, avx2_twoChannels, SimdPath::avx2, 2)->Arg (16)->Arg (512);
BENCHMARK_CAPTURE (driveModelProcess, avx512_oneChannel, SimdPath::avx512, 1)->Arg (16)->Arg (512);
BENCHMARK_CAPTURE (driveModelProcess, avx512_twoChannels, SimdPath::avx512, 2)->Arg (16)->Arg (512);

} // namespace duna
