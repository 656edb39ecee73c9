"""Where every control sits on the 1698 x 2050 panel, and how its knob is drawn.

Shared by make_images.py (which prints scales and labels around the controls
and draws the strips) and contact_sheet.py (which puts the strips back on the
panel), so the printed scales and the knobs drawn in the strips cannot drift
apart.
"""
import math

import facts

PANEL_W, PANEL_H = 1698, 2050

# Strip geometry: frame size, frame count and, for knobs, the knob's centre and
# radius inside one frame plus the angles (degrees clockwise from straight up)
# of its first and last position.
STRIPS = {
    "RedKnob.png":            dict(frame=(381, 370), frames=60, centre=(190.5, 182.0), radius=118, sweep=(-135, 135)),
    "GREENKNOB.png":          dict(frame=(273, 280), frames=60, centre=(136.5, 140.0), radius=80, sweep=(-135, 135)),
    "WhiteKnob.png":          dict(frame=(235, 224), frames=60, centre=(117.5, 112.0), radius=64, sweep=(-135, 135)),
    "SmallGreenKnob.png":     dict(frame=(281, 207), frames=4, centre=(140.5, 112.0), radius=52, sweep=(-90, 90)),
    "DriveTypeKnob.png":      dict(frame=(240, 199), frames=4, centre=(120.0, 108.0), radius=50, sweep=(-90, 90)),
    "whitesmall.png":         dict(frame=(218, 259), frames=5, centre=(109.0, 124.0), radius=50, sweep=(-120, 120)),
    "knob.png":               dict(frame=(64, 64), frames=60, centre=(32.0, 32.0), radius=19, sweep=(-135, 135)),
    "knob_reverse.png":       dict(frame=(64, 64), frames=60, centre=(32.0, 32.0), radius=19, sweep=(-135, 135)),
    "knob_bidirectional.png": dict(frame=(64, 64), frames=130, centre=(32.0, 32.0), radius=19, sweep=(-135, 135)),
    "meter_led.png":          dict(frame=(4, 140), frames=141),
    "SwitchOnOff.png":        dict(frame=(100, 87), frames=2),
    "ultrX.png":              dict(frame=(100, 87), frames=2),
    "PowerOnOff.png":         dict(frame=(119, 114), frames=2),
    "Save_60x60.png":         dict(frame=(60, 60), frames=2),
    "Delete_60x60.png":       dict(frame=(60, 60), frames=2),
    "LeftPreset_60x60.png":   dict(frame=(60, 60), frames=2),
    "RightPreset_60x60.png":  dict(frame=(60, 60), frames=2),
    "clip_led.png":           dict(frame=(4, 2), frames=1),
    "DUN_A_backF.png":        dict(frame=(PANEL_W, PANEL_H), frames=1),
}

# Outer radius of the arc ring of the three 64 x 64 strips.
SMALL_RING_RADIUS = 28

# The rectangles, ranges and defaults are the plug-in's own (facts/).
_PLACES = facts.panel_places()
_PARAMETERS = {p["id"]: p for p in facts.parameters()}

# Knobs: parameter, strip, design rectangle, minimum, maximum, default.
KNOBS = [(param, strip, _PLACES[param],
          _PARAMETERS[param]["start"], _PARAMETERS[param]["end"], _PARAMETERS[param]["default"])
         for param, strip in [
             ("driveKnob",     "RedKnob.png"),
             ("driveTypeKnob", "DriveTypeKnob.png"),
             ("LFKnob",        "GREENKNOB.png"),
             ("HFKnob",        "GREENKNOB.png"),
             ("LMKnob",        "WhiteKnob.png"),
             ("HMKnob",        "WhiteKnob.png"),
             ("LMQKnob",       "WhiteKnob.png"),
             ("HMQKnob",       "WhiteKnob.png"),
             ("LFFreqKnob",    "SmallGreenKnob.png"),
             ("HFFreqKnob",    "SmallGreenKnob.png"),
             ("LMFreqKnob",    "whitesmall.png"),
             ("HMFreqKnob",    "whitesmall.png"),
             ("intrimKnob",    "knob_bidirectional.png"),
             ("outtrimKnob",   "knob_bidirectional.png"),
             ("drymixKnob",    "knob.png"),
             ("lpKnob",        "WhiteKnob.png"),
             ("hpKnob",        "WhiteKnob.png"),
         ]]

# Switches: parameter, image, design rectangle, default state.
SWITCHES = [(param, image, _PLACES[param], _PARAMETERS[param]["default"] != 0)
            for param, image in [
                ("HFButton",    "SwitchOnOff.png"),
                ("LFButton",    "SwitchOnOff.png"),
                ("LMButton",    "SwitchOnOff.png"),
                ("HMButton",    "SwitchOnOff.png"),
                ("DriveButton", "SwitchOnOff.png"),
                ("LPHPButton",  "SwitchOnOff.png"),
                ("powerButton", "PowerOnOff.png"),
                ("ultraButton", "ultrX.png"),
            ]]

# Preset buttons: image, design rectangle; a button draws its frame stretched
# over the top half of its rectangle (w x h/2).
PRESET_BUTTONS = [(image, _PLACES[name]) for image, name in [
    ("Save_60x60.png",        "Save Button"),
    ("Delete_60x60.png",      "Delete Button"),
    ("LeftPreset_60x60.png",  "Previous Preset Button"),
    ("RightPreset_60x60.png", "Next Preset Button"),
]]

PRESET_BOX = _PLACES["presetBox"]
METERS = [_PLACES["leftMeter"], _PLACES["rightMeter"]]

# Selector position labels: the drive types and the bands' frequency labels.
SELECTOR_LABELS = {"driveTypeKnob": facts.drive()["types"]}
SELECTOR_LABELS.update({band["knob"]: band["labels"] for band in facts.equaliser_bands().values()})


def strip_frame_for(strip, minimum, maximum, value):
    """The frame a film-strip look shows for a value: the ceiling of the
    proportion times the steps; the trims fold their two halves round the centre."""
    info = STRIPS[strip]
    n = info["frames"]
    p = (value - minimum) / (maximum - minimum)
    if strip == "knob_bidirectional.png":
        m = math.ceil(p * 128)
        return 64 - m if m <= 64 else 65 + (m - 64)
    return math.ceil(p * (n - 1))


def knob_geometry(strip, rect):
    """Centre, radius and scale of a strip's knob drawn into a design rectangle."""
    info = STRIPS[strip]
    fw, fh = info["frame"]
    x, y, w, h = rect
    sx, sy = w / fw, h / fh
    cx, cy = info["centre"]
    return (x + cx * sx, y + cy * sy), info["radius"] * (sx + sy) / 2, (sx, sy)


def position_angle(strip, k):
    """Pointer angle of frame k (one-way strips)."""
    info = STRIPS[strip]
    a0, a1 = info["sweep"]
    n = info["frames"]
    return a0 + (a1 - a0) * k / (n - 1)
