#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace duna
{

// One parameter as the host, the state blob and the editor know it.
struct ParameterFacts
{
    std::string_view id;    // also the parameter's label
    const char* name;
    bool isSwitch;          // a switch is off (0) or on (1); range and step are unused
    float start, end, step;
    float defaultValue;
};

// Every parameter, in the order the host lists them. Sessions and presets refer
// to the IDs, and hosts to the order, so rows are only ever appended.
// tools/parameter_table.py reads this table: keep one row per line.
inline constexpr std::array<ParameterFacts, 25> parameterTable {{
    { "intrimKnob",    "Input Adj",           false, -12.0f,    12.0f,    0.1f,    0.0f },
    { "outtrimKnob",   "Output Adj",          false, -12.0f,    12.0f,    0.1f,    0.0f },
    { "drymixKnob",    "Dry Mix",             false,   0.0f,   100.0f,    0.001f,  100.0f },
    { "driveKnob",     "Drive",               false,   0.1f,     1.0f,    0.0001f, 0.1524f },
    { "driveTypeKnob", "Drive Type",          false,   0.0f,     3.0f,    1.0f,    0.0f },
    { "lpKnob",        "Low Pass",            false, 8000.0f, 20000.0f,   0.1f,    20000.0f },
    { "hpKnob",        "High Pass Filter",    false,  20.0f,   100.0f,    0.1f,    20.0f },
    { "LFFreqKnob",    "Low Shelf Freq",      false,   0.0f,     3.0f,    1.0f,    1.0f },
    { "HFFreqKnob",    "High Shelf Freq",     false,   0.0f,     3.0f,    1.0f,    2.0f },
    { "LFKnob",        "Low Shelf Filter",    false, -16.0f,    16.0f,    0.001f,  0.0f },
    { "HFKnob",        "High Shelf Filter",   false, -16.0f,    16.0f,    0.001f,  0.0f },
    { "LMKnob",        "Low Mids Gain",       false, -10.0f,    10.0f,    0.001f,  0.0f },
    { "HMKnob",        "High Mids Gain",      false, -10.0f,    10.0f,    0.001f,  0.0f },
    { "LMQKnob",       "Low Mids Bandwidth",  false,   0.1f,     1.0f,    0.001f,  0.55f },
    { "HMQKnob",       "High Mids Bandwidth", false,   0.1f,     1.0f,    0.001f,  0.1f },
    { "LMFreqKnob",    "Low Mids Freq",       false,   0.0f,     4.0f,    1.0f,    1.0f },
    { "HMFreqKnob",    "High Mids Freq",      false,   0.0f,     4.0f,    1.0f,    2.0f },
    { "ultraButton",   "Ultra Mode",          true,    0.0f,     1.0f,    1.0f,    0.0f },
    { "powerButton",   "Power Switch",        true,    0.0f,     1.0f,    1.0f,    1.0f },
    { "DriveButton",   "Drive On/Off",        true,    0.0f,     1.0f,    1.0f,    1.0f },
    { "LPHPButton",    "LP/HP OnOff",         true,    0.0f,     1.0f,    1.0f,    0.0f },
    { "HFButton",      "HF Switch",           true,    0.0f,     1.0f,    1.0f,    1.0f },
    { "LFButton",      "LF Switch",           true,    0.0f,     1.0f,    1.0f,    1.0f },
    { "HMButton",      "HM Switch",           true,    0.0f,     1.0f,    1.0f,    1.0f },
    { "LMButton",      "LM Switch",           true,    0.0f,     1.0f,    1.0f,    1.0f },
}};

inline constexpr std::size_t numParameters = parameterTable.size();

// The row of an ID. With a literal ID the compiler works it out, and an ID
// missing from the table throws at the first use, which any test reaches.
constexpr std::size_t parameterIndex (std::string_view id)
{
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
        if (parameterTable[i].id == id)
            return i;

    throw std::invalid_argument ("no parameter has this ID");
}

} // namespace duna
