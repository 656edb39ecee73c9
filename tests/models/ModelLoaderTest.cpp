/*
 * Checks how a drive model slot turns a JSON model file into network weights, and how it refuses a
 * faulty one. The tests build tensors in memory, write them as JSON, edit the document or its text
 * where needed, and load the bytes into a slot. Results are compared element by element where the
 * storage layout matters, and byte by byte where two slots or networks must be equal. The last
 * tests cover two ways to reuse a loaded file: copying weights from a loaded slot, and a cache
 * that hands out one loaded slot per embedded file.
 */
#include <gtest/gtest.h>

#include "support/ModelFileFixtures.h"
#include "models/ModelFileCache.h"
#include "models/ModelFileError.h"

#include <functional>
#include <memory>

using namespace duna;

using namespace model_fixtures;
using nlohmann::json;

namespace
{
    // Storage index of each file block: the file keeps input, forget, cell,
    // output; the layer forget, input, output, cell.
    constexpr int storageOfBlock[4] = { 1, 0, 3, 2 };

    // Every value distinct and exact in float, so a misplaced one shows.
    Tensors codedTensors (int inputSize)
    {
        // Only the shapes are wanted here; the values are overwritten below.
        Tensors t = randomTensors (inputSize, 1);
        for (size_t r = 0; r < 160; ++r)
        {
            // The factor 4 leaves room for four columns per row without a clash: row 2, column 1
            // gives -(8 + 1 + 1) = -10. The sign keeps these values apart from the recurrent
            // weights, which are all positive.
            for (size_t k = 0; k < (size_t) inputSize; ++k)
                t.weightIh[r][k] = -(float) (r * 4 + k + 1);
            // A step of 64 exceeds the 40 columns, so no two rows share a value: row 0 ends at
            // 39.5 and row 1 starts at 64.5. The largest, 10215.5, is still exact in float.
            for (size_t j = 0; j < 40; ++j)
                t.weightHh[r][j] = (float) (r * 64 + j) + 0.5f;
            // The sum of the two biases, 1000 + 1.25 * r, differs for each row as well. Row 45
            // gives 11.25 + 1045 = 1056.25, so a loader that took just one of the two would show.
            t.biasIh[r] = (float) r * 0.25f;
            t.biasHh[r] = 1000.0f + (float) r;
        }
        for (size_t u = 0; u < 40; ++u)
            t.linWeight[0][u] = 7.0f + (float) u;
        t.linBias[0] = -3.5f;
        return t;
    }

    // Loads a file into a new slot, so that no earlier model can hide a missing value. If the file
    // is refused, the exception passes through and the caller gets no slot.
    std::unique_ptr<DriveModel> loaded (const juce::MemoryBlock& file)
    {
        auto model = std::make_unique<DriveModel>();
        model->loadFromJson (file);
        return model;
    }

    // Looks at the raw bytes of the whole object, state and any padding as well as weights. This
    // is stricter than comparing floats with zero, since -0.0f has its sign bit set and would
    // fail.
    template <typename Network>
    bool isAllZero (const Network& network)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (&network);
        return std::all_of (bytes, bytes + sizeof (Network), [] (unsigned char b) { return b == 0; });
    }

    // Compares representations, not values: 0.0f and -0.0f count as different, and NaNs with the
    // same bits as equal.
    template <typename Network>
    bool sameBytes (const Network& a, const Network& b)
    {
        return std::memcmp (&a, &b, sizeof (Network)) == 0;
    }
}

// Two inputs are used so that the weight columns of both the sample and the condition can be
// followed. Exact comparison works because the coded values and their sums are exact in float.
TEST (ModelLoader, MapsTheFileGateBlocksTransposedIntoStorage)
{
    const auto tensors = codedTensors (2);
    const auto model = loaded (toBlock (toJson (tensors)));
    const auto& layer = model->network2.lstm;

    ASSERT_EQ (model->inputSize, 2);

    // Row 5 of "rec.weight_hh_l0" (input gate, unit 5) is column 5 of the
    // input gate's recurrent rows.
    for (int j = 0; j < 40; ++j)
        EXPECT_EQ (layer.recurrentWeights[1][j][5], tensors.weightHh[5][(size_t) j]) << j;

    // Element 45 of both biases (forget gate, unit 5), summed.
    EXPECT_EQ (layer.biases[0][5], tensors.biasIh[45] + tensors.biasHh[45]);

    // Walks all 160 file rows: block 2, unit 7 is row 87 and must land in storage gate 3. Storage
    // is indexed by gate, source and then unit, while a file row belongs to one unit and runs over
    // the sources.
    for (int block = 0; block < 4; ++block)
    {
        const int gate = storageOfBlock[block];
        for (int u = 0; u < 40; ++u)
        {
            const auto row = (size_t) (40 * block + u);
            ASSERT_EQ (layer.inputWeights[gate][0][u], tensors.weightIh[row][0]) << "sample weight, row " << row;
            ASSERT_EQ (layer.inputWeights[gate][1][u], tensors.weightIh[row][1]) << "condition weight, row " << row;
            ASSERT_EQ (layer.biases[gate][u], tensors.biasIh[row] + tensors.biasHh[row]) << row;
            for (int j = 0; j < 40; ++j)
                ASSERT_EQ (layer.recurrentWeights[gate][j][u], tensors.weightHh[row][(size_t) j]) << row << ", " << j;
        }
    }

    for (int u = 0; u < 40; ++u)
        EXPECT_EQ (model->network2.dense.weights[u], tensors.linWeight[0][(size_t) u]);
    EXPECT_EQ (model->network2.dense.bias[0], -3.5f);
    // The file has a single bias, so the second element must keep its zero.
    EXPECT_EQ (model->network2.dense.bias[1], 0.0f);

    // input_size picks the one network to fill; nothing may spill into the other two.
    EXPECT_TRUE (isAllZero (model->network1));
    EXPECT_TRUE (isAllZero (model->network3));
}

TEST (ModelLoader, AShippedFileFillsTheOneInputNetworkOnly)
{
    const auto file = readSourceFile ("resources/models/API_48.json");
    // Stops here on an empty block, because the loader would otherwise throw on empty text and
    // hide the cause.
    ASSERT_GT (file.getSize(), 0u);

    const auto model = loaded (file);
    EXPECT_EQ (model->inputSize, 1);
    EXPECT_TRUE (isAllZero (model->network2));
    EXPECT_TRUE (isAllZero (model->network3));
}

// Files inside the shape limits load as the plain file does, whatever else
// they hold or however their members are ordered.
TEST (ModelLoader, ExtraMembersOrderAndOversizedTensorsChangeNothing)
{
    const auto tensors = codedTensors (1);
    // The baseline: each variant below must give the same network1 bytes as this slot.
    const auto plain = loaded (toBlock (toJson (tensors)));

    // Each call writes a new document from the same tensors, so edits never pile up from one case
    // to the next.
    const auto variant = [&] (std::function<void (json&)> edit) { auto doc = toJson (tensors); edit (doc); return toBlock (doc); };

    // nlohmann::json sorts keys; ordered_json writes them as inserted.
    nlohmann::ordered_json reordered;
    // state_dict goes in first and model_data last, so the tensors stand in the text before the
    // input size that decides which network takes them. The loader can't rely on meeting the size
    // first.
    reordered["state_dict"]["lin.bias"] = tensors.linBias;
    reordered["state_dict"]["lin.weight"] = tensors.linWeight;
    reordered["state_dict"]["rec.bias_hh_l0"] = tensors.biasHh;
    reordered["state_dict"]["rec.bias_ih_l0"] = tensors.biasIh;
    reordered["state_dict"]["rec.weight_hh_l0"] = tensors.weightHh;
    reordered["state_dict"]["rec.weight_ih_l0"] = tensors.weightIh;
    reordered["model_data"]["bias_fl"] = false;
    reordered["model_data"]["input_size"] = 1;

    // A changed description, such as a hidden_size of 64, must have no effect: the networks have
    // 40 units whatever the file claims.
    const struct { const char* name; juce::MemoryBlock file; } cases[] = {
        { "members in reverse order", toBlock (reordered.dump (2)) },
        { "other model description", variant ([] (json& d) { d["model_data"]["bias_fl"] = false; d["model_data"]["hidden_size"] = 64;
                                                              d["model_data"]["model"] = "Other"; d["model_data"]["skip"] = 0; }) },
        { "extra members", variant ([] (json& d) { d["state_dict"]["rec.weight_ih_l1"] = "ignored"; d["extra"] = json::array(); }) },
        { "rows and numbers beyond the limits", variant ([] (json& d) {
              // Surplus rows and columns must be ignored, but a recurrent row shorter than row 0
              // could not be transposed. That is why the added row has 41 numbers: the rows before
              // it have just grown from 40 to 41.
              auto& sd = d["state_dict"];
              sd["rec.weight_ih_l0"].push_back ({ 1.0, 2.0, 3.0 });
              for (auto& row : sd["rec.weight_hh_l0"]) row.push_back (99.0);
              sd["rec.weight_hh_l0"].push_back (json (std::vector<float> (41, 5.0f)));
              sd["rec.bias_hh_l0"].push_back (8.0);
              sd["lin.weight"][0].push_back (4.0);
              sd["lin.weight"].push_back ({ 1.0 });
              sd["lin.bias"].push_back (2.0); }) },
        { "numbers as integers and booleans", variant ([] (json& d) { d["state_dict"]["rec.weight_ih_l0"][0][0] = -1;
                                                                      // codedTensors already holds -1, 0 and 1 in the
                                                                      // three edited places: -(0 * 4 + 0 + 1), 0 * 0.25
                                                                      // and 4 * 0.25. The edits change the JSON type and
                                                                      // keep the value.
                                                                      d["state_dict"]["rec.bias_ih_l0"][0] = false;
                                                                      d["state_dict"]["rec.bias_ih_l0"][4] = true; }) },
    };

    for (const auto& c : cases)
    {
        const auto model = loaded (c.file);
        EXPECT_EQ (model->inputSize, 1) << c.name;
        EXPECT_TRUE (sameBytes (model->network1, plain->network1)) << c.name;
    }

    // A shorter "rec.bias_ih_l0" adds to the first elements only.
    const auto shortBias = loaded (variant ([] (json& d) { d["state_dict"]["rec.bias_ih_l0"] = { 0.5, 0.25 }; }));
    // Elements 0 to 2 belong to the file's input gate, which is storage gate 1: 1000 + 0.5, 1001 +
    // 0.25, then 1002 with nothing added. Element 45, forget gate unit 5, likewise stays at 1045.
    EXPECT_EQ (shortBias->network1.lstm.biases[1][0], tensors.biasHh[0] + 0.5f);
    EXPECT_EQ (shortBias->network1.lstm.biases[1][1], tensors.biasHh[1] + 0.25f);
    EXPECT_EQ (shortBias->network1.lstm.biases[1][2], tensors.biasHh[2]);
    EXPECT_EQ (shortBias->network1.lstm.biases[0][5], tensors.biasHh[45]);
}

// Fractions are cut towards zero, so 1.9 loads as one input and -1.5 is stored as -1; booleans
// count as 1 or 0. The counts tried here that match no network end up in inputSize without an
// error and leave all three networks at zero.
TEST (ModelLoader, InputSizeConvertsAsAnIntAndOtherCountsAreOnlyStored)
{
    const struct { json value; int expected; bool loadsNetwork1; } cases[] = {
        { 1.9, 1, true }, { true, 1, true }, { 1, 1, true },
        { 0, 0, false }, { 4, 4, false }, { -1, -1, false }, { -1.5, -1, false }, { false, 0, false },
    };

    for (const auto& c : cases)
    {
        auto doc = toJson (codedTensors (1));
        // The tensors keep their one-input shape in every case; just the declared count changes.
        doc["model_data"]["input_size"] = c.value;

        auto model = std::make_unique<DriveModel>();
        model->loadFromJson (toBlock (doc));

        EXPECT_EQ (model->inputSize, c.expected) << c.value;
        EXPECT_EQ (! isAllZero (model->network1), c.loadsNetwork1) << c.value;
        EXPECT_TRUE (isAllZero (model->network2)) << c.value;
        EXPECT_TRUE (isAllZero (model->network3)) << c.value;
    }
}

// A load must either succeed or leave no trace, so all checks have to pass before the slot is
// written. Shape faults must surface as nlohmann exceptions too, although transpose on its own
// throws std::invalid_argument.
TEST (ModelLoader, RejectsFaultyFilesAndLeavesTheSlotAsItWas)
{
    using Edit = std::function<void (json&)>;
    // The explicit json& matters: with a deduced return type the lambda would hand back a copy,
    // and the edits would not reach the document.
    const auto tensor = [] (json& d, const char* key) -> json& { return d["state_dict"][key]; };
    // The array must not be empty, as size() - 1 would then wrap around to a huge index.
    const auto dropLast = [] (json& array) { array.erase (array.size() - 1); };

    // A case spoils the document through edit or the written text through replaceFrom and
    // replaceTo. The text route covers what a json value can't express, such as broken syntax, a
    // comment or the literal 1e400. A replaceFrom of "*" stands for the whole text, an empty one
    // for no replacement.
    struct Case
    {
        const char* name;
        int inputSize;
        Edit edit;
        std::string replaceFrom = {}, replaceTo = {};   // a text edit after writing the file
    };

    // The shape cases probe these limits: at least 160 rows, at least 40 recurrent columns, no row
    // shorter than row 0, and no more elements in rec.bias_ih_l0 than in rec.bias_hh_l0. Many sit
    // one step outside, such as 159 rows, or 161 input biases against 160.
    const std::vector<Case> cases = {
        // Text that is not a model description.
        { "empty file", 1, nullptr, "*", "" },
        { "broken JSON", 1, nullptr, "}}", "}" },
        { "a comment", 1, nullptr, "{\"model_data\"", "/* c */ {\"model_data\"" },
        { "a number", 1, nullptr, "*", "42" },
        { "an array", 1, nullptr, "*", "[{\"model_data\": {\"input_size\": 1}}]" },
        { "no model_data", 1, [] (json& d) { d.erase ("model_data"); } },
        { "model_data a string", 1, [] (json& d) { d["model_data"] = "SimpleRNN"; } },
        { "model_data an array", 1, [] (json& d) { d["model_data"] = { 1, 2 }; } },
        { "no input_size", 1, [] (json& d) { d["model_data"].erase ("input_size"); } },
        { "input_size a string", 1, [] (json& d) { d["model_data"]["input_size"] = "1"; } },
        { "input_size null", 1, [] (json& d) { d["model_data"]["input_size"] = nullptr; } },
        { "input_size an array", 1, [] (json& d) { d["model_data"]["input_size"] = { 1 }; } },
        { "input_size beyond int", 1, [] (json& d) { d["model_data"]["input_size"] = 1.0e10; } },
        { "input_size beyond int64", 1, [] (json& d) { d["model_data"]["input_size"] = 18446744073709551615ull; } },
        { "input_size infinite", 1, nullptr, "\"input_size\":1,", "\"input_size\":1e400," },

        // Members of the state dictionary.
        { "no state_dict", 1, [] (json& d) { d.erase ("state_dict"); } },
        { "state_dict an array", 1, [] (json& d) { d["state_dict"] = json::array(); } },
        { "no rec.weight_ih_l0", 1, [] (json& d) { d["state_dict"].erase ("rec.weight_ih_l0"); } },
        { "no rec.weight_hh_l0", 1, [] (json& d) { d["state_dict"].erase ("rec.weight_hh_l0"); } },
        { "no rec.bias_ih_l0", 1, [] (json& d) { d["state_dict"].erase ("rec.bias_ih_l0"); } },
        { "no rec.bias_hh_l0", 1, [] (json& d) { d["state_dict"].erase ("rec.bias_hh_l0"); } },
        { "no lin.weight", 1, [] (json& d) { d["state_dict"].erase ("lin.weight"); } },
        { "no lin.bias", 1, [] (json& d) { d["state_dict"].erase ("lin.bias"); } },
        { "a missing tensor of a 3-input file", 3, [] (json& d) { d["state_dict"].erase ("lin.bias"); } },

        // Types and numbers.
        { "tensor a number", 1, [=] (json& d) { tensor (d, "rec.weight_ih_l0") = 1.0; } },
        { "element a string", 1, [=] (json& d) { tensor (d, "rec.weight_hh_l0")[7][3] = "0.5"; } },
        { "element null", 1, [=] (json& d) { tensor (d, "rec.bias_hh_l0")[9] = nullptr; } },
        { "rows that are numbers", 1, [=] (json& d) { tensor (d, "rec.weight_ih_l0") = std::vector<float> (160, 0.5f); } },
        { "flat lin.weight", 1, [=] (json& d) { tensor (d, "lin.weight") = std::vector<float> (40, 0.5f); } },
        { "lin.bias a number", 1, [=] (json& d) { tensor (d, "lin.bias") = 0.5; } },
        { "number beyond float", 1, [=] (json& d) { tensor (d, "rec.weight_hh_l0")[3][3] = 1.0e39; } },
        { "number beyond double", 1, nullptr, "[-3.5]", "[1e400]" },

        // Shapes outside the limits.
        { "rec.weight_ih_l0 of 159 rows", 1, [=] (json& d) { dropLast (tensor (d, "rec.weight_ih_l0")); } },
        { "rec.weight_ih_l0 empty", 1, [=] (json& d) { tensor (d, "rec.weight_ih_l0") = json::array(); } },
        { "rec.weight_ih_l0 rows empty", 1, [=] (json& d) { tensor (d, "rec.weight_ih_l0") = json (std::vector<std::vector<float>> (160)); } },
        { "one column for two inputs", 2, [=] (json& d) { for (auto& row : tensor (d, "rec.weight_ih_l0")) dropLast (row); } },
        { "rec.weight_ih_l0 row shorter than row 0", 1, [=] (json& d) { tensor (d, "rec.weight_ih_l0")[0].push_back (1.0); } },
        { "rec.weight_hh_l0 of 159 rows", 1, [=] (json& d) { dropLast (tensor (d, "rec.weight_hh_l0")); } },
        { "rec.weight_hh_l0 row 0 of 39", 1, [=] (json& d) { for (auto& row : tensor (d, "rec.weight_hh_l0")) dropLast (row); } },
        { "rec.weight_hh_l0 row 7 of 39", 1, [=] (json& d) { dropLast (tensor (d, "rec.weight_hh_l0")[7]); } },
        { "rec.bias_hh_l0 of 159", 1, [=] (json& d) { dropLast (tensor (d, "rec.bias_hh_l0")); } },
        { "rec.bias_hh_l0 empty", 1, [=] (json& d) { tensor (d, "rec.bias_hh_l0") = json::array(); } },
        { "rec.bias_ih_l0 longer than rec.bias_hh_l0", 1, [=] (json& d) { tensor (d, "rec.bias_ih_l0").push_back (1.0); } },
        { "lin.weight empty", 1, [=] (json& d) { tensor (d, "lin.weight") = json::array(); } },
        { "lin.weight row 0 of 39", 1, [=] (json& d) { dropLast (tensor (d, "lin.weight")[0]); } },
        { "lin.bias empty", 1, [=] (json& d) { tensor (d, "lin.bias") = json::array(); } },
    };

    // A slot that holds a model, has run audio and has a ramp in progress.
    auto model = std::make_unique<DriveModel>();
    model->loadFromJson (toBlock (toJson (randomTensors (1, 77))));
    std::vector<float> audio (64, 0.3f);
    // Running audio moves the state away from its starting values, so a refused load that reset it
    // would show.
    model->process (audio.data(), audio.data(), 64);
    model->processWithCondition (audio.data(), 0.7f, audio.data(), 64);
    // Taken once for all cases, so a change made by one refused load would also fail the cases
    // after it.
    const auto before = bytesOf (*model);

    for (const auto& c : cases)
    {
        auto doc = toJson (codedTensors (c.inputSize));
        if (c.edit)
            c.edit (doc);

        auto text = doc.dump();
        if (c.replaceFrom == "*")
            text = c.replaceTo;
        else if (! c.replaceFrom.empty())
        {
            // Replaces the first match only. Without the assertion, a pattern that is not found
            // would leave the file valid, and the case would fail as a missing exception with the
            // cause hidden.
            const auto at = text.find (c.replaceFrom);
            ASSERT_NE (at, std::string::npos) << c.name;
            text.replace (at, c.replaceFrom.size(), c.replaceTo);
        }

        EXPECT_THROW (model->loadFromJson (toBlock (text)), nlohmann::json::exception) << c.name;
        EXPECT_TRUE (bytesOf (*model) == before) << c.name;
    }
}

// The column count comes from row 0. A longer row loses its surplus, here the 5, while a shorter
// one throws because it has no value for the last column. No rows in gives no rows out.
TEST (ModelLoader, TransposeTurnsRowsIntoColumns)
{
    EXPECT_EQ (DriveModel::transpose ({ { 1, 2, 3 }, { 4, 5, 6 } }),
               (std::vector<std::vector<float>> { { 1, 4 }, { 2, 5 }, { 3, 6 } }));
    EXPECT_EQ (DriveModel::transpose ({ { 1, 2 }, { 3, 4, 5 } }), (std::vector<std::vector<float>> { { 1, 3 }, { 2, 4 } }));
    EXPECT_TRUE (DriveModel::transpose ({}).empty());
    EXPECT_THROW (DriveModel::transpose ({ { 1, 2 }, { 3 } }), std::invalid_argument);
}

// The banks take their weights from a slot loaded once per process. For any
// input count, copying a loaded slot's weights must leave a slot exactly as
// loading the same file into it would: the named network's weights replaced,
// its state and the other networks kept, the fixed-point shortcut forgotten.
TEST (ModelLoader, CopyingALoadedSlotsWeightsIsLoadingItsFile)
{
    // No network serves a count of 4, so that document borrows one-input tensors and no weights
    // may move.
    for (const int inputSize : { 1, 2, 3, 4 })
    {
        auto doc = toJson (randomTensors (inputSize == 4 ? 1 : inputSize, 31));
        doc["model_data"]["input_size"] = inputSize;
        const auto file = toBlock (doc);

        // Two slots that already hold other weights of every input count, have
        // run audio (state and a condition ramp) and sit at a fixed point.
        std::unique_ptr<DriveModel> slots[2];
        for (auto& slot : slots)
        {
            slot = std::make_unique<DriveModel>();
            // Seeds 41 to 43 differ from the 31 of the new file, so weights that were wrongly kept
            // or wrongly replaced can be told apart.
            for (int earlier = 1; earlier <= 3; ++earlier)
                slot->loadFromJson (toBlock (toJson (randomTensors (earlier, 40u + (unsigned) earlier))));
            std::vector<float> audio (256, 0.0f);
            // Both calls work in place: the second reads 64 samples of the first one's output and
            // then 192 zeros, during which the one-input network can settle.
            slot->processWithCondition (audio.data(), 0.4f, audio.data(), 64);
            slot->process (audio.data(), audio.data(), 256);
        }
        auto& byFile = *slots[0];
        auto& byCopy = *slots[1];
        // The comparison at the end means something only if both slots start out equal.
        ASSERT_TRUE (bytesOf (byFile) == bytesOf (byCopy));

        byFile.loadFromJson (file);
        // The source slot is a temporary that is gone after this statement, so byCopy must not
        // depend on it later.
        byCopy.loadWeightsFrom (*loaded (file));

        EXPECT_EQ (byCopy.inputSize, inputSize);
        EXPECT_FALSE (byCopy.fixedPoint.reached) << inputSize;
        EXPECT_TRUE (bytesOf (byFile) == bytesOf (byCopy)) << inputSize;
    }
}

TEST (ModelFileCache, EachEmbeddedFileIsLoadedOncePerProcess)
{
    // Bytes that stay in place for the whole process, like embedded resources.
    static const std::string first = toJson (randomTensors (1, 51)).dump();
    static const std::string second = toJson (randomTensors (1, 52)).dump();
    // Half of the text leaves the JSON objects unclosed, so parsing fails.
    static const std::string broken = first.substr (0, first.size() / 2);

    // Both references are held across later calls, so loading another file must not move or
    // destroy a slot already handed out.
    const auto& firstLoaded = duna::loadedEmbeddedModel (first.data(), first.size());
    const auto& secondLoaded = duna::loadedEmbeddedModel (second.data(), second.size());

    EXPECT_EQ (&duna::loadedEmbeddedModel (first.data(), first.size()), &firstLoaded);
    EXPECT_NE (&secondLoaded, &firstLoaded);
    EXPECT_TRUE (bytesOf (firstLoaded) == bytesOf (*loaded (toBlock (first))));
    EXPECT_TRUE (bytesOf (secondLoaded) == bytesOf (*loaded (toBlock (second))));

    // A file that does not load is not kept: every call throws again.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW (duna::loadedEmbeddedModel (broken.data(), broken.size()), nlohmann::json::exception) << attempt;
}
