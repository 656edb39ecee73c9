/*
 * Runs a recurrent network over blocks of samples and fills it with weights from a JSON file.
 * Three networks stand side by side, for one, two or three inputs per sample, and each process
 * method drives its own. The one-input path skips work where it can: it repeats a stored output at
 * a fixed point, or hands silence to the cycle replay, and computes the rest through the kernels.
 * Loading goes from JSON to checked float vectors, then transposed into a layer. Both shortcuts
 * rest on the network's state and weights, so reset and the loaders drop them.
 */
#include "models/DriveModel.h"

#include "models/FixedPointShortcut.h"
#include "models/FloatingPointMode.h"
#include "models/LstmKernels.h"
#include "models/ModelFileError.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace duna
{
namespace
{
    // Sample comparisons go by bits, because == would take -0 for +0 and would never match a NaN
    // with itself.
    std::uint32_t bitsOf (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    // Bitwise as well: a state that differs in the sign of a zero is another state. The sizes come
    // from the layer, so the arrays in State must be at least as long.
    template <typename Layer, typename State>
    bool sameState (const Layer& layer, const State& state) noexcept
    {
        return std::memcmp (layer.hiddenState, state.hiddenState, sizeof (layer.hiddenState)) == 0
            && std::memcmp (layer.cellState, state.cellState, sizeof (layer.cellState)) == 0;
    }
}

// The kernels are looked up once per block, not once per sample.
void DriveModel::process (const float* input, float* output, int numSamples) noexcept
{
    const auto& kernels = activeLstmKernels();

    // With the shortcut off, whatever was remembered is dropped first, so switching it on again
    // starts from nothing. The result of process1 is not looked at here, so this call has to cover
    // the whole block.
    if (! isFixedPointShortcutEnabled())
    {
        fixedPoint.reached = false;
        cycle.forget();
        kernels.process1 (network1, input, output, numSamples, false);
        return;
    }

    const auto mode = floatingPointMode();

    // The stored point survives from one block to the next only if the floating-point mode and
    // every bit of h and c are still the same. A state changed between blocks ends it here.
    if (fixedPoint.reached && ! (fixedPoint.floatingPointMode == mode && sameState (network1.lstm, fixedPoint)))
        fixedPoint.reached = false;

    cycle.beginBlock (network1.lstm, mode);

    // Each turn of the loop takes samples from one source, in this order: the fixed point, the
    // cycle replay, the kernel. Every source advances i by what it took, and the next turn decides
    // afresh.
    int i = 0;

    while (i < numSamples)
    {
        if (fixedPoint.reached)
        {
            // At a fixed point the same sample leaves the state as it is and gives the same
            // output, so the network is not touched. input[i] is compared before output[i] is
            // written, which keeps processing in place correct.
            while (i < numSamples && bitsOf (input[i]) == fixedPoint.sampleBits)
                output[i++] = fixedPoint.output;

            if (i == numSamples)
                break;

            // A different sample ends the fixed point. The network still holds the state of that
            // point, so computing goes on from there with nothing to restore.
            fixedPoint.reached = false;
        }

        // Takes nothing unless a cycle is being recorded or replayed. It may also stop inside a
        // run of zeros, for example when a recording closes after 5 steps; the next turn then
        // replays from step 0.
        if (const auto replayed = cycle.process (network1, kernels, input + i, output + i, numSamples - i); replayed > 0)
        {
            i += replayed;
            continue;
        }

        // The stretch has at least one sample, since i < numSamples here, so the loop always moves
        // on. The kernel may stop before its end at a fixed point, which is why numProcessed
        // counts and not stretch.length.
        const auto stretch = cycle.nextStretch (input + i, numSamples - i);
        const auto run = kernels.process1 (network1, input + i, output + i, stretch.length, true);
        // Must see the layer right after the stretch, before anything else steps the network,
        // because the search compares and keeps this very state.
        cycle.computed (network1.lstm, stretch, run.numProcessed);
        i += run.numProcessed;

        if (run.reachedFixedPoint)
        {
            // input[i - 1] may already hold the output; the network keeps the sample.
            fixedPoint.reached = true;
            fixedPoint.sampleBits = bitsOf (network1.inputs[0]);
            fixedPoint.output = output[i - 1];
            fixedPoint.floatingPointMode = mode;
            std::copy (std::begin (network1.lstm.hiddenState), std::end (network1.lstm.hiddenState),
                       std::begin (fixedPoint.hiddenState));
            std::copy (std::begin (network1.lstm.cellState), std::end (network1.lstm.cellState),
                       std::begin (fixedPoint.cellState));
            // The fixed point serves the following samples without the cycle search seeing them,
            // so its step count and anchor would no longer fit.
            cycle.forget();
        }
    }
}

// Feeds the sample and a condition to the two-input network and adds the result to the dry sample.
// A changed condition is spread linearly over the block: from 0.2 to 0.6 in 4 samples the step is
// 0.1 and the network sees 0.3, 0.4, 0.5 and 0.6.
void DriveModel::processWithCondition (const float* input, float condition, float* output, int numSamples) noexcept
{
    // An ordered comparison: a NaN on either side counts as a change.
    if (condition == lastCondition)
    {
        conditionRamping = false;
    }
    else
    {
        conditionRamping = true;
        // An empty block would divide by zero.
        if (numSamples > 0)
            conditionStep = (condition - lastCondition) / (float) numSamples;
    }

    const auto forward = activeLstmKernels().forward2;

    for (int i = 0; i < numSamples; ++i)
    {
        inputFrame2[0] = input[i];
        // Computed from the index instead of adding up steps, so rounding errors do not accumulate
        // along the block. The factor i + 1 makes the last sample arrive at the new condition.
        inputFrame2[1] = conditionRamping ? (float) (i + 1) * conditionStep + lastCondition
                                          : condition;

        std::copy (std::begin (inputFrame2), std::end (inputFrame2), std::begin (network2.inputs));
        // Advances h and c by one sample; the dense layer must come after it, as it reads the new
        // hidden state.
        forward (network2.lstm, network2.inputs);
        const float y = network2.dense.evaluate (network2.lstm.hiddenState);
        output[i] = y + input[i];
    }

    // Stores the exact target and not the last ramp value, so rounding in the ramp does not carry
    // into the next block.
    lastCondition = condition;
}

// Like processWithCondition, but without a ramp: both conditions hold for the whole block, so a
// new value applies from its first sample.
void DriveModel::processWithTwoConditions (const float* input, float condition1, float condition2,
                                           float* output, int numSamples) noexcept
{
    const auto forward = activeLstmKernels().forward3;

    for (int i = 0; i < numSamples; ++i)
    {
        inputFrame3[0] = input[i];
        inputFrame3[1] = condition1;
        inputFrame3[2] = condition2;

        std::copy (std::begin (inputFrame3), std::end (inputFrame3), std::begin (network3.inputs));
        forward (network3.lstm, network3.inputs);
        const float y = network3.dense.evaluate (network3.lstm.hiddenState);
        output[i] = y + input[i];
    }
}

namespace
{
    // Clears the running state only; the weights stay.
    template <int numInputs>
    void clearState (LstmLayer<numInputs>& layer) noexcept
    {
        std::fill (std::begin (layer.hiddenState), std::end (layer.hiddenState), 0.0f);
        std::fill (std::begin (layer.cellState), std::end (layer.cellState), 0.0f);
    }
}

void DriveModel::reset() noexcept
{
    fixedPoint.reached = false;
    cycle.forget();

    if (inputSize == 1)
        clearState (network1.lstm);
    else
        clearState (network2.lstm);
}

//==============================================================================
namespace
{
    using json = nlohmann::json;

    constexpr std::size_t hiddenSize = 40;
    // The file stacks the four LSTM weight blocks by row, 40 rows each, which makes 160.
    constexpr std::size_t numFileRows = 4 * hiddenSize;

    std::string quoted (const std::string& key)
    {
        return "\"" + key + "\"";
    }

    // The reference points into the JSON value, so it is valid only as long as the document lives.
    const json::array_t& arrayOf (const json& value, const std::string& key)
    {
        if (! value.is_array())
            throw ModelFileError (quoted (key) + " is not an array");

        return value.get_ref<const json::array_t&>();
    }

    // Numbers and booleans convert as the JSON library converts them; a value
    // beyond the range of float would not survive the conversion.
    float readFloat (const json& value, const std::string& key)
    {
        if (! (value.is_number() || value.is_boolean()))
            throw ModelFileError (quoted (key) + " holds an element that is not a number");

        if (value.is_boolean())
            return value.get<bool>() ? 1.0f : 0.0f;

        const double number = value.get<double>();
        // Written as a negated <= so that a NaN is refused too. 1e39 fits a double but exceeds the
        // largest float, about 3.4e38, and is refused; a tiny number such as 1e-60 passes and
        // becomes 0.
        if (! (std::abs (number) <= (double) std::numeric_limits<float>::max()))
            throw ModelFileError (quoted (key) + " holds a number that is not finite as a float");

        return (float) number;
    }

    std::vector<float> readVector (const json& value, const std::string& key)
    {
        const auto& items = arrayOf (value, key);
        std::vector<float> result;
        result.reserve (items.size());
        for (const auto& item : items)
            result.push_back (readFloat (item, key));
        return result;
    }

    // Accepts rows of differing lengths and an empty matrix; the callers check the shape.
    std::vector<std::vector<float>> readMatrix (const json& value, const std::string& key)
    {
        const auto& rows = arrayOf (value, key);
        std::vector<std::vector<float>> result;
        result.reserve (rows.size());
        for (const auto& row : rows)
            result.push_back (readVector (row, key));
        return result;
    }

    // At least minRows rows, row 0 with at least minColumns numbers, and no
    // row shorter than row 0 (transposing reads row 0's length from each).
    void requireShape (const std::vector<std::vector<float>>& rows, std::size_t minRows,
                       std::size_t minColumns, const std::string& key)
    {
        // The test for empty keeps the access to rows[0] below valid even if minRows is 0.
        if (rows.size() < minRows || rows.empty())
            throw ModelFileError (quoted (key) + " has " + std::to_string (rows.size())
                                  + " rows, at least " + std::to_string (std::max<std::size_t> (minRows, 1)) + " needed");

        if (rows[0].size() < minColumns)
            throw ModelFileError (quoted (key) + " has " + std::to_string (rows[0].size())
                                  + " numbers in row 0, at least " + std::to_string (minColumns) + " needed");

        // Longer rows pass; transposing leaves out what lies beyond row 0's length.
        for (const auto& row : rows)
            if (row.size() < rows[0].size())
                throw ModelFileError (quoted (key) + " has a row shorter than row 0");
    }

    int readInputSize (const json& document)
    {
        // at() throws the library's exception when the path is missing.
        const json& value = document.at (json::json_pointer ("/model_data/input_size"));

        if (value.is_number_float())
        {
            // Truncated toward zero, as the library's conversion to int does.
            const double truncated = std::trunc (value.get<double>());
            // 1.9 becomes 1 and -0.5 becomes 0. The range is checked before the cast, since
            // casting a double outside int's range is undefined.
            if (! (truncated >= (double) INT_MIN && truncated <= (double) INT_MAX))
                throw ModelFileError ("\"input_size\" is out of range");
            return (int) truncated;
        }

        // Must come before the is_number_integer test, which is true for unsigned numbers as well.
        // Without the range check 4294967297 would wrap to 1 and pass for a one-input model.
        if (value.is_number_unsigned())
        {
            if (value.get<std::uint64_t>() > (std::uint64_t) INT_MAX)
                throw ModelFileError ("\"input_size\" is out of range");
        }
        else if (value.is_number_integer())
        {
            const auto number = value.get<std::int64_t>();
            if (number < INT_MIN || number > INT_MAX)
                throw ModelFileError ("\"input_size\" is out of range");
        }

        // Integers and booleans convert; anything else raises the library's type_error.
        return value.get<int>();
    }

    // Loads into a copy and swaps it in only once every tensor has been read
    // and checked, so a rejected file leaves the network as it was.
    template <int numInputs>
    void loadNetwork (const json& document, LstmNetwork<numInputs>& network)
    {
        const json& stateDict = document.at ("state_dict");

        // Starts as a copy of the present network, so whatever the two loaders do not set carries
        // over. It lives on the heap, so loading allocates.
        auto loaded = std::make_unique<LstmNetwork<numInputs>> (network);
        DriveModel::loadLstmWeights (stateDict, "rec.", loaded->lstm, true);
        DriveModel::loadDenseWeights (stateDict, "lin.", loaded->dense, true);
        network = *loaded;
    }
}

void DriveModel::loadFromJson (const juce::MemoryBlock& modelFile)
{
    const auto document = [&modelFile]
    {
        // Built from pointer and length, so the block needs no terminating zero. An empty block
        // becomes empty text, which the parser rejects with an exception.
        const std::string text = modelFile.getSize() > 0
                                   ? std::string (static_cast<const char*> (modelFile.getData()), modelFile.getSize())
                                   : std::string();
        // The last two arguments make errors throw and comments in the file count as errors.
        return json::parse (text, nullptr, true, false);
    }();

    const int newInputSize = readInputSize (document);

    switch (newInputSize)
    {
        case 1:  loadNetwork (document, network1); break;
        case 2:  loadNetwork (document, network2); break;
        case 3:  loadNetwork (document, network3); break;
        // Any other size loads no weights but is still recorded in inputSize below.
        default: break;
    }

    // Reached only when nothing above threw, so a failed load also keeps the old inputSize.
    inputSize = newInputSize;
    // Needed because process checks a stored point against state and mode only: new weights under
    // an unchanged state would go unnoticed, and outputs of the old model would be repeated.
    fixedPoint.reached = false;
    cycle.forget();
}

// Takes over an already loaded model without any parsing. Only the network that matches
// loaded.inputSize is copied; the other two keep what they had.
void DriveModel::loadWeightsFrom (const DriveModel& loaded) noexcept
{
    switch (loaded.inputSize)
    {
        case 1:  network1.copyWeightsFrom (loaded.network1); break;
        case 2:  network2.copyWeightsFrom (loaded.network2); break;
        case 3:  network3.copyWeightsFrom (loaded.network3); break;
        default: break;
    }

    inputSize = loaded.inputSize;
    fixedPoint.reached = false;
    cycle.forget();
}

// Reads and checks every tensor before the first setter runs, so a ModelFileError leaves the layer
// untouched.
template <int numInputs>
void DriveModel::loadLstmWeights (const nlohmann::json& stateDict, const std::string& prefix,
                                  LstmLayer<numInputs>& layer, bool hasBias)
{
    const auto inputKey = prefix + "weight_ih_l0";
    const auto inputWeights = readMatrix (stateDict.at (inputKey), inputKey);
    // Has to precede transpose, which reports a short row as std::invalid_argument instead of a
    // ModelFileError naming the key.
    requireShape (inputWeights, numFileRows, (std::size_t) numInputs, inputKey);

    const auto recurrentKey = prefix + "weight_hh_l0";
    const auto recurrentWeights = readMatrix (stateDict.at (recurrentKey), recurrentKey);
    requireShape (recurrentWeights, numFileRows, hiddenSize, recurrentKey);

    // Without biases the layer still gets 160 zeros, which replace any earlier ones.
    std::vector<float> summedBias (numFileRows, 0.0f);

    if (hasBias)
    {
        const auto inputBiasKey = prefix + "bias_ih_l0";
        const auto recurrentBiasKey = prefix + "bias_hh_l0";
        const auto inputBias = readVector (stateDict.at (inputBiasKey), inputBiasKey);
        summedBias = readVector (stateDict.at (recurrentBiasKey), recurrentBiasKey);

        if (summedBias.size() < numFileRows)
            throw ModelFileError (quoted (recurrentBiasKey) + " has fewer than 160 numbers");

        // Keeps the loop below inside summedBias. A shorter input bias is accepted, and its
        // missing entries count as 0.
        if (inputBias.size() > summedBias.size())
            throw ModelFileError (quoted (inputBiasKey) + " is longer than " + quoted (recurrentBiasKey));

        // The file holds two biases per row that are only ever added together, so one sum is
        // enough: 0.25 and 0.5 become 0.75.
        for (std::size_t i = 0; i < inputBias.size(); ++i)
            summedBias[i] += inputBias[i];
    }

    // The file has one row per gate unit and one column per input; the layer takes one row per
    // input, so 160 x 2 becomes 2 x 160.
    layer.setInputWeights (transpose (inputWeights));
    layer.setRecurrentWeights (transpose (recurrentWeights));
    layer.setBiases (summedBias);
}

// The template's body is in this source file, so other sources can link only to the sizes
// instantiated here. A new input size needs its own line.
template void DriveModel::loadLstmWeights<1> (const nlohmann::json&, const std::string&, LstmLayer<1>&, bool);
template void DriveModel::loadLstmWeights<2> (const nlohmann::json&, const std::string&, LstmLayer<2>&, bool);
template void DriveModel::loadLstmWeights<3> (const nlohmann::json&, const std::string&, LstmLayer<3>&, bool);

// Uses row 0 only, and of it the first 40 numbers; further rows must still be readable as numbers.
// As with the LSTM weights, the layer is written after the last check.
void DriveModel::loadDenseWeights (const nlohmann::json& stateDict, const std::string& prefix,
                                   DenseLayer& dense, bool hasBias)
{
    const auto weightKey = prefix + "weight";
    const auto weights = readMatrix (stateDict.at (weightKey), weightKey);

    if (weights.empty() || weights[0].size() < (std::size_t) DenseLayer::numInputs)
        throw ModelFileError (quoted (weightKey) + " needs a row 0 of at least 40 numbers");

    float bias = 0.0f;

    if (hasBias)
    {
        const auto biasKey = prefix + "bias";
        const auto biasValues = readVector (stateDict.at (biasKey), biasKey);

        if (biasValues.empty())
            throw ModelFileError (quoted (biasKey) + " is empty");

        bias = biasValues[0];
    }

    std::copy (weights[0].begin(), weights[0].begin() + DenseLayer::numInputs, std::begin (dense.weights));
    // Only lane 0 holds the bias. It is written even without a bias in the file, so that 0
    // replaces an old value.
    dense.bias[0] = bias;
}

// Row 0 sets the width: {{1, 2}, {3, 4, 5}} becomes {{1, 3}, {2, 4}}, and the 5 is dropped. An
// empty matrix gives an empty result.
std::vector<std::vector<float>> DriveModel::transpose (const std::vector<std::vector<float>>& x)
{
    if (x.empty())
        return {};

    const auto numRows = x.size();
    const auto numColumns = x[0].size();

    // Checked before the copy loop, which would otherwise read past the end of a short row.
    for (const auto& row : x)
        if (row.size() < numColumns)
            throw std::invalid_argument ("transpose: a row is shorter than row 0");

    std::vector<std::vector<float>> result (numColumns, std::vector<float> (numRows, 0.0f));

    for (std::size_t i = 0; i < numRows; ++i)
        for (std::size_t j = 0; j < numColumns; ++j)
            result[j][i] = x[i][j];

    return result;
}

} // namespace duna
