#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string_view>

// Where every control of the editor sits in the 1698 x 2050 design space,
// named as its component is (a parameter ID for the knobs and switches).
// tools/panel_layout.py reads this table to print the scales and labels around
// the controls: keep one row per line.
struct PanelPlace
{
    std::string_view name;
    int x, y, w, h;
};

inline constexpr std::array<PanelPlace, 32> panelLayout {{
    { "driveKnob",              117,  871, 381, 370 },
    { "driveTypeKnob",          202,  605, 240, 199 },
    { "LFKnob",                 694, 1213, 273, 280 },
    { "HFKnob",                 694,  422, 273, 280 },
    { "LMKnob",                1257, 1257, 235, 224 },
    { "HMKnob",                1257,  448, 235, 224 },
    { "LMQKnob",               1470, 1496, 119, 114 },
    { "HMQKnob",               1470,  683, 119, 114 },
    { "LFFreqKnob",             715, 1616, 281, 207 },
    { "HFFreqKnob",             715,  829, 281, 207 },
    { "LMFreqKnob",            1257, 1573, 218, 259 },
    { "HMFreqKnob",            1257,  761, 218, 259 },
    { "intrimKnob",            1255,   44,  75,  75 },
    { "outtrimKnob",           1340,   44,  75,  75 },
    { "drymixKnob",            1427,   44,  75,  75 },
    { "lpKnob",                 253, 1565, 158, 152 },
    { "hpKnob",                 253, 1353, 158, 152 },
    { "HFButton",               977,  304, 100,  87 },
    { "LFButton",               977, 1092, 100,  87 },
    { "LMButton",              1502, 1092, 100,  87 },
    { "HMButton",              1502,  304, 100,  87 },
    { "DriveButton",            424,  702, 100,  87 },
    { "LPHPButton",             424, 1501, 100,  87 },
    { "powerButton",             80,  292, 119, 114 },
    { "ultraButton",            123, 1780, 100,  87 },
    { "presetBox",              610,   22, 370, 110 },
    { "Save Button",           1100,   46,  66, 133 },
    { "Delete Button",         1158,   46,  66, 133 },
    { "Previous Preset Button", 990,   50,  60, 120 },
    { "Next Preset Button",    1024,   50,  60, 120 },
    { "leftMeter",               83,  522,  32, 147 },
    { "rightMeter",             127,  522,  32, 147 },
}};

// The design rectangle of a control; an empty one for a name not in the table.
constexpr juce::Rectangle<int> designBoundsOf (std::string_view name)
{
    for (const auto& place : panelLayout)
        if (place.name == name)
            return { place.x, place.y, place.w, place.h };

    return {};
}
