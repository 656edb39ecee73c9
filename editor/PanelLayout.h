#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string_view>

namespace duna
{
// Where every control of the editor sits in the 1698 x 2050 design space,
// named as its component is (a parameter ID for the knobs and switches). The
// rectangles are in facts/panel.json, which tools/assets/panel_layout.py reads too to
// print the scales and labels around the controls.
struct PanelPlace
{
    std::string_view name;
    int x, y, w, h;
};

#include "facts/PanelLayout.inc"

// The design rectangle of a control; an empty one for a name not in the table.
constexpr juce::Rectangle<int> designBoundsOf (std::string_view name)
{
    for (const auto& place : panelLayout)
        if (place.name == name)
            return { place.x, place.y, place.w, place.h };

    return {};
}

} // namespace duna
