"""What every part of the drive-model tool shares: the drive types, the rate
families, the plug-in's make-up table and the places files live.  Plain
Python (no numpy, no torch), so a test can read it with the standard library."""
import json
import os

# The drive types, the rate families, the make-up table, the fixed high-pass
# and the Drive knob's range are the plug-in's own, from the files its C++
# tables are generated from.
_FACTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "facts")
with open(os.path.join(_FACTS, "drive.json")) as _file:
    _DRIVE = json.load(_file)
with open(os.path.join(_FACTS, "parameters.json")) as _file:
    _DRIVE_KNOB = next(p for p in json.load(_file) if p["id"] == "driveKnob")

TYPES = list(_DRIVE["types"])
RATES = [family["name"] for family in _DRIVE["rateFamilies"]]
# The sample rates each model family runs at; the 192 family trains on both.
RATE_FS = {family["name"]: family["rates"] for family in _DRIVE["rateFamilies"]}
RATE_IDX = {r: i for i, r in enumerate(RATES)}

# The plug-in's drive make-up table: (slope dB, offset dB) per drive type.
MAKEUP = {t: tuple(row) for t, row in _DRIVE["makeup"]["slopeOffsetDb"].items()}
MAKEUP_CONSTANT_DB = _DRIVE["makeup"]["constantDb"]
DRIVE_MIN, DRIVE_MAX = float(_DRIVE_KNOB["start"]), float(_DRIVE_KNOB["end"])


def makeup_db(t, drive):
    """The plug-in's make-up gain in dB for drive type t at a drive setting."""
    slope, offset = MAKEUP[t]
    return offset - slope * (drive - DRIVE_MIN) / (DRIVE_MAX - DRIVE_MIN) + MAKEUP_CONSTANT_DB


def stage_gain_db(t, drive):
    """The gain the drive circuit must have for the whole stage (drive gain,
    circuit, make-up) to leave the level unchanged."""
    import math
    return -20.0 * math.log10(drive) - makeup_db(t, drive)


HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
MODELS_DIR = os.path.join(ROOT, "resources", "models")
FIXTURES_DIR = os.path.join(ROOT, "tests", "fixtures", "drive")
STATE_DIR = os.path.join(HERE, "state")      # training state kept in the repository
WORK = os.path.join(ROOT, "tools", "work")   # caches and logs (git-ignored)

# The plug-in follows every model with this fixed high-pass (2nd-order Butterworth).
DC_BLOCK_HZ = _DRIVE["fixedHighPassHz"]
