/*
 * Loads the weights of an LSTM layer from file order into gate order and runs its time steps. Each
 * setter checks the shape, then scatters the file's gate blocks through gateOfFileBlock; a
 * one-input layer also gets a second, gate-major copy. forward passes the layer to whichever
 * kernel table is active at that moment.
 */
#include "models/LstmLayer.h"

#include "models/LstmKernels.h"

#include <stdexcept>

namespace duna
{
namespace
{
    void requireShape (const std::vector<std::vector<float>>& rows, std::size_t minRows, std::size_t minLength, const char* what)
    {
        // Surplus rows and values are accepted and ignored; only the first minRows rows are
        // checked.
        if (rows.size() < minRows)
            throw std::invalid_argument (std::string (what) + ": too few rows");

        for (std::size_t i = 0; i < minRows; ++i)
            if (rows[i].size() < minLength)
                throw std::invalid_argument (std::string (what) + ": row too short");
    }
}

template <int numInputs>
void LstmLayer<numInputs>::forward (const float (&inputs)[4]) noexcept
{
    const auto& kernels = activeLstmKernels();

    // Each table entry takes a different layer type, so the choice must be made at compile time
    // for the calls to compile.
    if constexpr (numInputs == 1)
        kernels.forward1 (*this, inputs);
    else if constexpr (numInputs == 2)
        kernels.forward2 (*this, inputs);
    else
        kernels.forward3 (*this, inputs);
}

template <int numInputs>
void LstmLayer<numInputs>::setInputWeights (const std::vector<std::vector<float>>& transposed)
{
    // Throws before the first write, so a rejected matrix leaves the layer unchanged.
    requireShape (transposed, numInputs, numFileRows, "input weights");

    for (int k = 0; k < numInputs; ++k)
        for (int block = 0; block < numGates; ++block)
            for (int u = 0; u < hiddenSize; ++u)
                inputWeights[gateOfFileBlock[block]][k][u] = transposed[(size_t) k][(size_t) (block * hiddenSize + u)];

    // The wide block kernels read gateMajor while the single-step ones read inputWeights, so both
    // must hold the same values or the two would disagree.
    if constexpr (numInputs == 1)
        for (int gate = 0; gate < numGates; ++gate)
            for (int u = 0; u < hiddenSize; ++u)
                gateMajor.input[gateMajorOffset (gate, u)] = inputWeights[gate][0][u];
}

template <int numInputs>
void LstmLayer<numInputs>::setRecurrentWeights (const std::vector<std::vector<float>>& transposed)
{
    requireShape (transposed, hiddenSize, numFileRows, "recurrent weights");

    // Row j holds the weights from hidden unit j to every gate. With 40 units, block 2 and unit 5
    // come from column 2 * 40 + 5 = 85.
    for (int j = 0; j < hiddenSize; ++j)
        for (int block = 0; block < numGates; ++block)
            for (int u = 0; u < hiddenSize; ++u)
                recurrentWeights[gateOfFileBlock[block]][j][u] = transposed[(size_t) j][(size_t) (block * hiddenSize + u)];

    if constexpr (numInputs == 1)
        for (int j = 0; j < hiddenSize; ++j)
            for (int gate = 0; gate < numGates; ++gate)
                for (int u = 0; u < hiddenSize; ++u)
                    gateMajor.recurrent[j][gateMajorOffset (gate, u)] = recurrentWeights[gate][j][u];
}

template <int numInputs>
void LstmLayer<numInputs>::setBiases (const std::vector<float>& summedBias)
{
    if (summedBias.size() < (size_t) numFileRows)
        throw std::invalid_argument ("biases: too few values");

    // One value per gate and unit, in the same block order as the weight columns.
    for (int block = 0; block < numGates; ++block)
        for (int u = 0; u < hiddenSize; ++u)
            biases[gateOfFileBlock[block]][u] = summedBias[(size_t) (block * hiddenSize + u)];

    if constexpr (numInputs == 1)
        for (int gate = 0; gate < numGates; ++gate)
            for (int u = 0; u < hiddenSize; ++u)
                gateMajor.bias[gateMajorOffset (gate, u)] = biases[gate][u];
}

// The member templates are defined in this source, so these instantiations provide them to other
// sources; the kernel table likewise has entries for one, two and three inputs.
template struct LstmLayer<1>;
template struct LstmLayer<2>;
template struct LstmLayer<3>;

} // namespace duna
