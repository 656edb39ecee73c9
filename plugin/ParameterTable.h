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

// Every parameter, in the order the host lists them. The rows are written in
// facts/parameters.json, which the Python tools read too; cmake/DunaFacts.cmake
// turns them into this include at configure time. Sessions and presets refer to
// the IDs, and hosts to the order, so rows are only ever appended.
#include "facts/ParameterTable.inc"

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
