#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace duna
{
// One LSTM layer of 40 units fed by numInputs inputs (1, 2 or 3).
//
// Storage is laid out for the inner loop: every per-unit array is ten 16-byte
// aligned four-float vectors (unit u in lane u % 4 of vector u / 4), every
// per-gate array is indexed by gate in the order forget, input, output, cell
// candidate, and the weights are stored by source: one row of 40 floats per
// input or hidden unit, holding that source's weight into each unit of the gate.
// A step broadcasts each source value and multiplies it into its row.
template <int numInputs>
struct LstmLayer
{
    static_assert (numInputs >= 1 && numInputs <= 3, "the input vector has room for three inputs");

    static constexpr int hiddenSize = 40;
    static constexpr int numGates = 4;
    static constexpr int numFileRows = numGates * hiddenSize;

    enum Gate { forgetGate = 0, inputGate = 1, outputGate = 2, cellGate = 3 };

    // Model files keep the gates in the order input, forget, cell, output.
    static constexpr int gateOfFileBlock[numGates] = { inputGate, forgetGate, cellGate, outputGate };

    alignas (16) float hiddenState[hiddenSize] {};
    alignas (16) float inputWeights[numGates][(std::size_t) numInputs][hiddenSize] {};
    alignas (16) float inputProjection[hiddenSize] {};
    alignas (16) float recurrentWeights[numGates][hiddenSize][hiddenSize] {};
    alignas (16) float biases[numGates][hiddenSize] {};
    alignas (16) float gateValues[numGates][hiddenSize] {};
    alignas (16) float cellState[hiddenSize] {};

    // A second copy of the weights and biases for the block kernels of the
    // one-input layer, which every shipped model uses (the others keep their
    // memory): one row of 160 per hidden unit holding its weights into all four
    // gates, so a step is one pass of whole vectors with no partly used vector
    // per gate. Units 0..31 sit in two blocks of sixteen and units 32..39 in one
    // block of eight; within a block come forget, input, output and cell
    // candidate, each a run of the block's units. A run of 4, 8 or 16 aligned
    // units of one gate is thus contiguous, and every vector width reads the
    // same copy. gateMajorOffset gives the place of (gate, unit).
    static constexpr int gateMajorOffset (int gate, int unit) noexcept
    {
        return unit < 32 ? (unit / 16) * 64 + gate * 16 + unit % 16
                         : 128 + gate * 8 + (unit - 32);
    }

    struct GateMajorWeights
    {
        alignas (64) float recurrent[hiddenSize][numGates * hiddenSize] {};
        alignas (64) float input[numGates * hiddenSize] {};
        alignas (64) float bias[numGates * hiddenSize] {};
    };
    struct NoGateMajorWeights {};
    [[no_unique_address]] std::conditional_t<numInputs == 1, GateMajorWeights, NoGateMajorWeights> gateMajor;

    // One time step. inputs holds the sample in lane 0 (in every lane for one
    // input) and the conditioning values in lanes 1 and 2. After the step,
    // gateValues holds the forget, input and output activations and, in the
    // cell slot, the bare recurrent sum of the cell candidate.
    void forward (const float (&inputs)[4]) noexcept;

    // Take tensors transposed to one row per source (numInputs or 40 rows of
    // 160 values in the file's gate order) and the summed bias (160 values).
    void setInputWeights (const std::vector<std::vector<float>>& transposed);
    void setRecurrentWeights (const std::vector<std::vector<float>>& transposed);
    void setBiases (const std::vector<float>& summedBias);

    // Every weight and bias of another layer (both copies of them); the state
    // stays.
    void copyWeightsFrom (const LstmLayer& other) noexcept
    {
        std::memcpy (inputWeights, other.inputWeights, sizeof (inputWeights));
        std::memcpy (recurrentWeights, other.recurrentWeights, sizeof (recurrentWeights));
        std::memcpy (biases, other.biases, sizeof (biases));
        gateMajor = other.gateMajor;
    }
};

extern template struct LstmLayer<1>;
extern template struct LstmLayer<2>;
extern template struct LstmLayer<3>;

} // namespace duna
