"""What every part of the drive-model tool shares: the drive types, the rate
families, the plug-in's make-up table and the places files live.  Plain
Python (no numpy, no torch), so a test can read it with the standard library."""
import os

TYPES = ["API", "NEVE", "TRI", "PEN"]
RATES = ["44", "48", "88", "96", "192"]
# The sample rates each model family runs at; the 192 family trains on both.
RATE_FS = {"44": [44100], "48": [48000], "88": [88200], "96": [96000], "192": [176400, 192000]}
RATE_IDX = {r: i for i, r in enumerate(RATES)}

# The plug-in's drive make-up table: (slope dB, offset dB) per drive type.
# Must equal plugin/DriveMakeup.h (a test compares the two).
MAKEUP = {
    "API": (14.2278, -1.29831),
    "NEVE": (10.135, 2.0457),
    "TRI": (16.3549, 2.00093),
    "PEN": (13.2861, -5.6871),
}
MAKEUP_CONSTANT_DB = 5.84661
DRIVE_MIN, DRIVE_MAX = 0.1, 1.0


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
DC_BLOCK_HZ = 7.0
