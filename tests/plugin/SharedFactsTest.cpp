// The tables that the plug-in and the Python tools share are written once, in
// facts/*.json, and turned into C++ at configure time. These tests read the
// JSON as the tools do and check that the C++ tables say the same, number for
// number, and that facts in different files agree with each other.
#include "dsp/DcBlockFilter.h"
#include "dsp/EqualiserTables.h"
#include "editor/PanelLayout.h"
#include "plugin/DriveMakeup.h"
#include "plugin/ModelSelection.h"
#include "plugin/ParameterTable.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace duna;

namespace
{
nlohmann::json readFacts (const char* name)
{
    const auto file = juce::File (juce::String (DUNA_SOURCE_DIR)).getChildFile ("facts").getChildFile (name);
    return nlohmann::json::parse (file.loadFileAsString().toStdString());
}

// As a tool reads a number: a double; the plug-in keeps floats.
float asFloat (const nlohmann::json& value) { return (float) value.get<double>(); }

const duna::ParameterFacts& parameter (std::string_view id) { return duna::parameterTable[duna::parameterIndex (id)]; }
} // namespace

TEST (SharedFacts, ParametersInHostOrder)
{
    const auto rows = readFacts ("parameters.json");
    ASSERT_EQ (rows.size(), duna::parameterTable.size());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& facts = duna::parameterTable[i];
        SCOPED_TRACE (row["id"].get<std::string>());
        EXPECT_EQ (facts.id, row["id"].get<std::string>());
        EXPECT_STREQ (facts.name, row["name"].get<std::string>().c_str());
        EXPECT_EQ (facts.isSwitch, row["switch"].get<bool>());
        EXPECT_EQ (facts.start, asFloat (row["start"]));
        EXPECT_EQ (facts.end, asFloat (row["end"]));
        EXPECT_EQ (facts.step, asFloat (row["step"]));
        EXPECT_EQ (facts.defaultValue, asFloat (row["default"]));
    }
}

TEST (SharedFacts, PanelRectangles)
{
    const auto rows = readFacts ("panel.json");
    ASSERT_EQ (rows.size(), panelLayout.size());

    for (const auto& row : rows)
    {
        const auto name = row["name"].get<std::string>();
        EXPECT_EQ (designBoundsOf (name), juce::Rectangle<int> (row["x"], row["y"], row["w"], row["h"])) << name;
    }
}

TEST (SharedFacts, DriveTypesRateFamiliesAndMakeup)
{
    const auto drive = readFacts ("drive.json");
    const auto& types = drive["types"];
    const auto& families = drive["rateFamilies"];
    ASSERT_EQ ((int) types.size(), duna::numDriveTypes);
    ASSERT_EQ ((int) families.size(), duna::numRateFamilies);

    // The drive type knob names every type.
    EXPECT_EQ (parameter ("driveTypeKnob").start, 0.0f);
    EXPECT_EQ (parameter ("driveTypeKnob").end, (float) (types.size() - 1));

    // Every rate of a family runs that family's models, and Ultra Mode the last
    // family's at the family's factor.
    for (size_t family = 0; family < families.size(); ++family)
    {
        for (const auto& rate : families[family]["rates"])
        {
            for (int type = 0; type < duna::numDriveTypes; ++type)
            {
                SCOPED_TRACE (std::to_string (rate.get<double>()) + " Hz, type " + std::to_string (type));
                const auto plain = duna::chooseModel (type, rate.get<double>(), false);
                const auto ultra = duna::chooseModel (type, rate.get<double>(), true);
                EXPECT_EQ (plain.slot, type + duna::numDriveTypes * (int) family);
                EXPECT_EQ (ultra.slot, type + duna::numDriveTypes * (duna::numRateFamilies - 1));
                EXPECT_EQ (ultra.oversamplingFactor, families[family]["ultraModeFactor"].get<int>());
            }
        }
    }

    for (int type = 0; type < duna::numDriveTypes; ++type)
    {
        const auto name = types[(size_t) type].get<std::string>();
        const auto& row = drive["makeup"]["slopeOffsetDb"][name];
        EXPECT_EQ (duna::driveTypes[type].name, name);
        EXPECT_EQ (duna::driveCalibration (type).slope, asFloat (row[0])) << type;
        EXPECT_EQ (duna::driveCalibration (type).offset, asFloat (row[1])) << type;
    }

    for (int family = 0; family < duna::numRateFamilies; ++family)
        EXPECT_EQ (duna::rateFamilies[family].name, families[(size_t) family]["name"].get<std::string>());

    // At the lowest drive the make-up is the offset plus the constant.
    EXPECT_NEAR (duna::makeupDecibels (0.0f, 0.0f, 0.1f), drive["makeup"]["constantDb"].get<double>(), 1e-6);
    EXPECT_EQ (DcBlockFilter::cutoffHz, drive["fixedHighPassHz"].get<double>());
}

TEST (SharedFacts, EqualiserFrequenciesLabelsAndKnobs)
{
    const auto bands = readFacts ("equaliser.json")["bands"];
    const struct { const char* name; const float* frequencies; size_t count; } tables[] = {
        { "lowShelf", duna::lowShelfFrequencies.data(), duna::lowShelfFrequencies.size() },
        { "lowMid", duna::lowMidFrequencies.data(), duna::lowMidFrequencies.size() },
        { "highMid", duna::highMidFrequencies.data(), duna::highMidFrequencies.size() },
        { "highBand", duna::highBandFrequencies.data(), duna::highBandFrequencies.size() },
    };
    ASSERT_EQ (bands.size(), std::size (tables));

    for (const auto& table : tables)
    {
        SCOPED_TRACE (table.name);
        const auto& band = bands[table.name];
        ASSERT_EQ (band["frequencies"].size(), table.count);
        EXPECT_EQ (band["labels"].size(), table.count);

        for (size_t position = 0; position < table.count; ++position)
            EXPECT_EQ (table.frequencies[position], asFloat (band["frequencies"][position])) << position;

        // The knob steps through exactly the table's positions.
        const auto& knob = parameter (band["knob"].get<std::string>());
        EXPECT_EQ (knob.start, 0.0f);
        EXPECT_EQ (knob.step, 1.0f);
        EXPECT_EQ (knob.end, (float) (table.count - 1));
    }
}
