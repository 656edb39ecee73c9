/*
 * Replays recorded input through each of four shipped models and compares the result with the
 * recorded output. Each fixture names its model file and carries its own tolerance, so input,
 * expected output and limit stay together.
 */
#include <gtest/gtest.h>

#include "support/ModelFileFixtures.h"

#include <memory>

using namespace duna;

using namespace model_fixtures;

// The shipped 48 kHz models against the trained torch modules they were
// exported from: the same input through a fresh slot, in place, as the
// processor runs it.
TEST (DriveModelParity, ShippedModelsMatchTheirTrainedNetworks)
{
    for (const char* type : { "API", "NEVE", "TRI", "PEN" })
    {
        const auto fixtureFile = readSourceFile (std::string ("tests/fixtures/drive/") + type + "_48.json");
        ASSERT_GT (fixtureFile.getSize(), 0u) << type;

        const auto fixture = nlohmann::json::parse (fixtureFile.toString().toStdString());
        const auto input = fixture.at ("input").get<std::vector<float>>();
        const auto expected = fixture.at ("output").get<std::vector<double>>();
        const double tolerance = fixture.at ("tolerance").get<double>();
        // The loop below indexes both arrays by the same i, and an empty fixture would pass the
        // tolerance check with worst still at 0.
        ASSERT_EQ (input.size(), expected.size()) << type;
        ASSERT_GT (input.size(), 0u) << type;

        auto model = std::make_unique<DriveModel>();
        model->loadFromJson (readSourceFile (fixture.at ("model_file").get<std::string>()));
        ASSERT_EQ (model->inputSize, 1) << type;

        // Processing in place overwrites the buffer, and the untouched input is needed below.
        auto buffer = input;
        model->process (buffer.data(), buffer.data(), (int) buffer.size());

        double worst = 0.0, largestEffect = 0.0;
        for (size_t i = 0; i < buffer.size(); ++i)
        {
            worst = std::max (worst, std::abs (buffer[i] - expected[i]));
            // Measured on the fixture alone: if the recorded output merely repeated the input, a
            // slot that did nothing would match it.
            largestEffect = std::max (largestEffect, std::abs (expected[i] - input[i]));
        }

        EXPECT_LE (worst, tolerance) << type;
        EXPECT_GT (largestEffect, 1e-3) << type << ": the model must actually colour the signal";
    }
}
