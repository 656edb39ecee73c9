// The drive models are trained against circuits calibrated to the make-up
// table; the training tool keeps its own copy of the table in Python. If the
// two drift apart, new models are trained to the wrong levels without any
// other test noticing.
#include "plugin/DriveMakeup.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

namespace
{
juce::String readSource (const char* relativePath)
{
    return juce::File (juce::String (DUNA_SOURCE_DIR)).getChildFile (relativePath).loadFileAsString();
}

// Reads `"NAME": (slope, offset),` entries of the Python MAKEUP table.
std::map<std::string, std::pair<float, float>> pythonTable (const std::string& source)
{
    std::map<std::string, std::pair<float, float>> table;
    const auto start = source.find ("MAKEUP = {");
    const auto end = source.find ('}', start);
    if (start == std::string::npos || end == std::string::npos)
        return table;

    const std::regex entry (R"re("(\w+)"\s*:\s*\(\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\))re");
    const auto body = source.substr (start, end - start);
    for (std::sregex_iterator it (body.begin(), body.end(), entry), last; it != last; ++it)
        table[(*it)[1].str()] = { std::stof ((*it)[2].str()), std::stof ((*it)[3].str()) };
    return table;
}
} // namespace

TEST (MakeupTable, TrainingToolHoldsThePluginsTable)
{
    const auto source = readSource ("tools/drive_models/config.py").toStdString();
    ASSERT_FALSE (source.empty());

    const auto table = pythonTable (source);
    const char* const names[] = { "API", "NEVE", "TRI", "PEN" };
    ASSERT_EQ (table.size(), std::size (names));

    for (int type = 0; type < (int) std::size (names); ++type)
    {
        SCOPED_TRACE (names[type]);
        ASSERT_EQ (table.count (names[type]), 1u);
        EXPECT_EQ (table.at (names[type]).first, duna::driveCalibrations[type].slope);
        EXPECT_EQ (table.at (names[type]).second, duna::driveCalibrations[type].offset);
    }

    const std::regex constant (R"(MAKEUP_CONSTANT_DB\s*=\s*([-+0-9.eE]+))");
    std::smatch match;
    ASSERT_TRUE (std::regex_search (source, match, constant));
    // At drive 0.1 the make-up is offset + the constant.
    EXPECT_NEAR (duna::makeupDecibels (0.0f, 0.0f, 0.1f), std::stod (match[1].str()), 1e-6);
}
