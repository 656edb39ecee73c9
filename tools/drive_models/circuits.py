"""Reference drive circuits of DUNA (our own designs), one per drive type.

Every circuit is the same chain with its own parts:

    x -> gain cell (a feed-forward compressor: band-limited side-chain,
         RMS detector, static gain curve) -> upsample to ~350-384 kHz
      -> saturating stage with its own state -> output EQ
      -> band limit (19.5 kHz) and downsample -> y

All frequency shaping sits after the saturator: a filter in front of a
deeply driven saturator is what a small recurrent network follows worst.
The gain curve keeps compressing above -18 dBFS, so the loudest material does
not drive the saturator arbitrarily deep.  The resamplers are minimum-phase
FIR filters (causal, like everything else here): a causal network cannot
follow the pre-ringing of zero-phase ones.  Every filter is defined in Hz and
everything after the gain cell runs at about the same internal rate, so a
circuit sounds the same at every sample rate.

Characters (measured figures: REPORT.md):
  API  - fast detector (60 Hz), slightly biased firm-knee clipper: odd
         harmonics with a little 2nd; bright output EQ (high shelf up, low
         shelf down).
  NEVE - slow detector (8 Hz), class-A biased tanh stage with transformer-like
         saturation of the low band: 2nd-harmonic rich; warm output EQ (low
         shelf up, soft top).
  TRI  - triode stage with a strong static bias and a grid-conduction bias
         shift that follows the positive envelope (12 Hz): strong 2nd; dark
         output EQ with low-mid body.
  PEN  - pentode-like symmetric firm-knee clip with supply sag (6 Hz): odd
         harmonics only, the most gain; tight low end and darkest top.

Each circuit is vectorised over a batch: x has shape (..., n).
"""
import functools

import numpy as np
from scipy import signal

from config import TYPES, MAKEUP, makeup_db, stage_gain_db  # noqa: F401  (re-exported)


# -------------------------------------------------------------- helpers
def os_factor(fs):
    return max(1, int(round(384000.0 / fs)) if fs < 150000 else 2)


def _first_order(b_s, a_s, fs):
    return signal.bilinear(b_s, a_s, fs)


def lp1_ba(fc, fs):
    w = 2 * np.pi * fc
    return _first_order([0, w], [1, w], fs)


def hp1_ba(fc, fs):
    w = 2 * np.pi * fc
    return _first_order([1, 0], [1, w], fs)


def high_shelf1_ba(fc, gain_db, fs):
    """First-order high shelf: unity at DC, gain_db far above fc."""
    g = 10 ** (gain_db / 20)
    wc = 2 * np.pi * fc * np.sqrt(g)
    return _first_order([g, wc], [1, wc], fs)


def low_shelf1_ba(fc, gain_db, fs):
    """First-order low shelf: gain_db at DC, unity far above fc."""
    g = 10 ** (gain_db / 20)
    w = 2 * np.pi * fc / np.sqrt(g)
    return _first_order([1, w * g], [1, w], fs)


def lp1(x, fc, fs):
    return signal.lfilter(*lp1_ba(fc, fs), x, axis=-1)


def hp1(x, fc, fs):
    return signal.lfilter(*hp1_ba(fc, fs), x, axis=-1)


# The band limit of every circuit, the same in Hz at every sample rate:
# passes 19.5 kHz, stops 24 kHz (about 60 dB), minimum phase.  It serves
# as the resamplers' image and alias filter too.  A limit that followed each
# rate's Nyquist frequency would give each rate family its own phase below
# 19 kHz and so its own sound.
BAND_PASS_HZ, BAND_STOP_HZ = 19500.0, 24000.0


@functools.lru_cache(maxsize=None)
def band_filter(f_internal):
    nyq = f_internal / 2
    width = (BAND_STOP_HZ - BAND_PASS_HZ) / nyq
    n, beta = signal.kaiserord(120.0, width)
    n |= 1
    h = signal.firwin(n, 0.5 * (BAND_PASS_HZ + BAND_STOP_HZ) / nyq, window=("kaiser", beta))
    return signal.minimum_phase(h, method="homomorphic")


def up(x, k, f_internal):
    h = band_filter(f_internal) * k
    return signal.upfirdn(h, x, up=k, axis=-1)[..., :x.shape[-1] * k]


def down(x, k, f_internal):
    h = band_filter(f_internal)
    return signal.upfirdn(h, x, down=k, axis=-1)[..., :x.shape[-1] // k]


def hardknee(z, p):
    return z / (1.0 + np.abs(z) ** p) ** (1.0 / p)


# -------------------------------------------------------------- gain cell
# Static curve of the gain cell: gain in dB against the detector level in dB
# (piecewise linear, flat outside the knots).  The knots from -38 to -18 dB
# are calibrated (calibrate.py) so that the whole stage keeps its level over
# the drive range; above -18 dB the curve keeps compressing.
KNOTS_L = [-38.0 + 2 * i for i in range(11)] + [-14.0, -10.0, -4.0, 6.0]
N_CALIBRATED = 11
ABOVE_DB = [0.0, -1.2, -3.6, -7.2, -13.2]   # relative to the -18 dB knot


def curve(g_calibrated):
    """The full knot gains from the calibrated ones (-38 .. -18 dB)."""
    g = list(g_calibrated)
    return g + [g[-1] + d for d in ABOVE_DB[1:]]


def gain_cell(x, fs, p):
    """Gain (linear, per sample) of the gain cell for input x."""
    s = signal.lfilter(*hp1_ba(p["sc_hp"], fs), x, axis=-1)
    s = signal.lfilter(*lp1_ba(p["sc_lp"], fs), s, axis=-1)
    ms = signal.lfilter(*lp1_ba(p["det"], fs), s * s, axis=-1)
    level = 10 * np.log10(2 * np.maximum(ms, 0) + 1e-24)    # a sine reads its peak level
    return 10.0 ** (np.interp(level, KNOTS_L, curve(p["g"])) / 20.0)


# -------------------------------------------------------------- saturating stages
# Each runs at the internal rate f on the gain cell's output v.
def _sat_api(v, f):
    b = 0.08
    return 1.4 * (hardknee(v / 1.4 + b, 2.5) - hardknee(np.full(1, b), 2.5)[0])


def _sat_neve(v, f):
    bias = 0.3                                       # class-A stage
    v = 1.5 * (np.tanh(v / 1.5 + bias) - np.tanh(bias)) / (1 - np.tanh(bias) ** 2)
    lb = lp1(v, 70.0, f)                             # transformer LF saturation
    v = v - lb + 0.7 * np.tanh(lb / 0.7)
    return 1.6 * np.tanh(v / 1.6)


def _sat_tri(v, f):
    grid = lp1(np.tanh(np.maximum(v, 0.0)), 12.0, f)  # grid-conduction bias shift
    beta = 0.45
    z = v / 1.3 - 0.6 * grid
    return 1.3 * (np.tanh(z + beta) - np.tanh(beta - 0.6 * grid)) / (1 - np.tanh(beta) ** 2)


def _sat_pen(v, f):
    sag = lp1(np.tanh(np.abs(v)), 6.0, f)            # supply sag
    v = v / (1.0 + 0.15 * sag)
    return 2.4 * hardknee(v / 2.4, 2.2)


SATURATORS = {"API": _sat_api, "NEVE": _sat_neve, "TRI": _sat_tri, "PEN": _sat_pen}

# -------------------------------------------------------------- output EQ
# First-order sections (kind, Hz, dB).  The last section of each is the
# balance shelf: its gain (calibrate.py) makes pink noise and a 1 kHz sine
# pass the EQ at the same level, so the level table holds for both.
EQ = {
    "API": [("hp", 15.0, 0), ("hs", 4000.0, 2.0), ("ls", 200.0, None)],
    "NEVE": [("ls", 100.0, 2.0), ("lp", 16000.0, 0), ("hs", 7000.0, None)],
    "TRI": [("hp", 25.0, 0), ("hs", 5000.0, -2.0), ("ls", 400.0, None)],
    "PEN": [("hp", 60.0, 0), ("lp", 9000.0, 0), ("ls", 250.0, None)],
}


def eq_sections(t, fs, balance_db):
    out = []
    for kind, fc, g in EQ[t]:
        g = balance_db if g is None else g
        if kind == "hp":
            out.append(hp1_ba(fc, fs))
        elif kind == "lp":
            out.append(lp1_ba(fc, fs))
        elif kind == "hs":
            out.append(high_shelf1_ba(fc, g, fs))
        else:
            out.append(low_shelf1_ba(fc, g, fs))
    return out


def eq_response(t, freqs, fs, balance_db):
    h = np.ones(len(freqs), complex)
    for b, a in eq_sections(t, fs, balance_db):
        h *= signal.freqz(b, a, worN=np.asarray(freqs, float), fs=fs)[1]
    return h


def output_eq(t, y, fs, balance_db):
    for b, a in eq_sections(t, fs, balance_db):
        y = signal.lfilter(b, a, y, axis=-1)
    return y


# -------------------------------------------------------------- calibrated parameters
# det: detector low-pass (Hz); sc_hp / sc_lp: side-chain band (Hz), whose
# lower edge makes pink noise and a sine read alike; g: gain curve (dB) at
# -38, -36, .. -18 dB; balance: the EQ's balance shelf (dB).  calibrate.py
# writes these numbers; the comment gives the level table's worst deviation.
PARAMS = {
    "API": dict(det=60.0, sc_hp=614.6, sc_lp=5000.0, g=[15.3982, 13.2939, 11.1896, 9.0853, 8.9319, 8.5173, 7.1541, 8.2466, 8.0574, 9.5012, 11.9668], balance=-1.4078),  # worst 0.52 dB
    "NEVE": dict(det=8.0, sc_hp=330.7, sc_lp=5000.0, g=[12.1991, 10.3174, 8.4357, 6.5540, 5.3289, 4.1612, 3.1642, 2.4362, 2.0641, 2.0866, 2.6752], balance=-2.2890),  # worst 0.18 dB
    "TRI": dict(det=25.0, sc_hp=342.5, sc_lp=5000.0, g=[11.9101, 10.3021, 8.6940, 7.0860, 6.2200, 5.4725, 5.0988, 5.1062, 5.6328, 6.7871, 8.8166], balance=1.8477),  # worst 0.42 dB
    "PEN": dict(det=40.0, sc_hp=401.9, sc_lp=5000.0, g=[19.7307, 17.9544, 16.1782, 14.4019, 13.4214, 12.5313, 11.9176, 11.6479, 11.8647, 12.6755, 14.3810], balance=4.7019),  # worst 0.56 dB
}


def run(t, x, fs, params=None):
    """Runs circuit t on x (float64 array, shape (..., n)) at rate fs, from rest."""
    p = PARAMS[t] if params is None else params
    x = np.asarray(x, dtype=np.float64)
    v = x * gain_cell(x, fs, p)
    k = os_factor(fs)
    f = fs * k
    y = output_eq(t, SATURATORS[t](up(v, k, f), f), f, p["balance"])
    return down(y, k, f)
