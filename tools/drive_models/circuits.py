"""Reference drive circuits of DUNA (our own designs), one per drive type.

Each circuit is a stateful nonlinear process
    x -> pre-emphasis (base rate) -> upsample -> level detector + gain cell
      -> type-specific saturating stage (with its own state) -> downsample
      -> de-emphasis / coupling filters (base rate) -> y
running internally at about 350-384 kHz (8x at 44.1/48 kHz, 4x at 88.2/96 kHz,
2x at 176.4/192 kHz), so that the reference itself does not alias.  The
resampling filters are scipy's zero-phase polyphase filters; every other
element is causal.  All filters are defined in Hz, so a circuit runs at any
sample rate with the same analogue-like behaviour.

Characters (see REPORT.md for measured figures):
  API  - bright (pre-emphasised top end), fast peak-detecting gain cell, a
         slightly biased firm-knee op-amp style clipper: odd-dominant with a
         little 2nd harmonic, punchy.
  NEVE - warm (low-shelf pre-emphasis into a transformer stage that saturates
         the low band, gentle top roll-off), slow RMS gain cell and a class-A
         biased stage: 2nd-harmonic rich, the most compression.
  TRI  - triode stage with grid-conduction bias shift (the bias moves with the
         positive signal envelope), strong 2nd harmonic, slightly dark.
  PEN  - pentode: tight low end (pre high-pass), symmetric firm-knee clip with
         supply sag (gain drops with a slow envelope), odd-dominant, darkest
         top, the most gain.

Every circuit is vectorised over a batch: x has shape (..., n).
"""
import numpy as np
from scipy import signal

# -------------------------------------------------------------- helpers
def os_factor(fs):
    return max(1, int(round(384000.0 / fs)) if fs < 150000 else 2)


def _bilin1(b_s, a_s, fs, fwarp=None):
    """First-order analogue (b1 s + b0)/(a1 s + a0) -> digital."""
    b, a = signal.bilinear(b_s, a_s, fs)
    return b, a


def lp1(x, fc, fs):
    w = 2 * np.pi * fc
    b, a = _bilin1([0, w], [1, w], fs)
    return signal.lfilter(b, a, x, axis=-1)


def hp1(x, fc, fs):
    w = 2 * np.pi * fc
    b, a = _bilin1([1, 0], [1, w], fs)
    return signal.lfilter(b, a, x, axis=-1)


def high_shelf1(x, fc, gain_db, fs):
    """First-order high shelf: unity at DC, 'gain_db' far above fc."""
    g = 10 ** (gain_db / 20)
    w = 2 * np.pi * fc
    # H(s) = (g s + w*sqrt(g)) / (s + w*sqrt(g)) -> mid-point at fc
    wc = w * np.sqrt(g) if g >= 1 else w / np.sqrt(1 / g)
    b, a = _bilin1([g, wc], [1, wc], fs)
    return signal.lfilter(b, a, x, axis=-1)


def low_shelf1(x, fc, gain_db, fs):
    """First-order low shelf: 'gain_db' at DC, unity far above fc."""
    g = 10 ** (gain_db / 20)
    w = 2 * np.pi * fc
    b, a = _bilin1([1, w * g], [1, w], fs)
    return signal.lfilter(b, a, x, axis=-1)


def up(x, k):
    return x if k == 1 else signal.resample_poly(x, k, 1, axis=-1)


def down(x, k):
    return x if k == 1 else signal.resample_poly(x, 1, k, axis=-1)


def hardknee(z, p):
    return z / (1.0 + np.abs(z) ** p) ** (1.0 / p)


# Gain computer of the gain cell: gain in dB as a piecewise-linear function
# of the detector level in dB (flat outside the knots), like the static curve
# of a compressor.  The knot gains are calibrated (calibrate.py).
KNOTS_L = [-60.0, -44.0, -38.0, -34.0, -30.0, -26.0, -22.0, -18.0, -14.0, -10.0, -4.0, 6.0]


def gain_cell(env, knots_g):
    L = 20.0 * np.log10(env + 1e-12)
    return 10.0 ** (np.interp(L, KNOTS_L, knots_g) / 20.0)


# -------------------------------------------------------------- circuits
# Calibrated parameters (tools/drive_models/calibrate.py writes these numbers;
# see REPORT.md for the resulting level table).
PARAMS = {
    "API": dict(k=5.863, g=[0.0000, 0.0000, 1.3784, -1.9102, -5.0478, -6.2796, -9.1009, -5.3998, -5.3998, -5.3998, -5.3998, -5.3998]),  # worst 1.44 dB
    "NEVE": dict(k=4.00613, g=[0.0000, 0.0000, 1.4665, -2.0171, -5.4034, -7.5390, -10.2795, -9.7450, -9.7450, -9.7450, -9.7450, -9.7450]),  # worst 1.38 dB
    "TRI": dict(k=4.08583, g=[0.0000, 0.0000, 0.9597, -2.0066, -4.7871, -6.1141, -7.1828, -3.5514, -3.5514, -3.5514, -3.5514, -3.5514]),  # worst 1.02 dB
    "PEN": dict(k=9.88626, g=[0.0000, 0.0000, 1.5547, -1.6579, -4.4327, -6.2112, -7.2438, -3.4828, -3.4828, -3.4828, -3.4828, -3.4828]),  # worst 1.50 dB
}


def _api(x, fs, p):
    K = os_factor(fs)
    u = high_shelf1(x, 3000.0, 3.0, fs)            # pre-emphasis
    u = up(u, K); f = fs * K
    env = lp1(np.abs(u), 60.0, f) * 1.57            # fast peak-ish detector
    v = p["k"] * u * gain_cell(env, p["g"])
    b = 0.08
    y = 1.4 * (hardknee(v / 1.4 + b, 2.5) - hardknee(np.full(1, b), 2.5)[0])
    y = down(y, K)
    y = high_shelf1(y, 3000.0, -2.0, fs)             # partial de-emphasis
    return hp1(y, 15.0, fs)                          # output coupling


def _neve(x, fs, p):
    K = os_factor(fs)
    u = low_shelf1(x, 120.0, 4.0, fs)                # LF into the transformer
    u = up(u, K); f = fs * K
    env = lp1(np.abs(u), 8.0, f) * 1.57             # slow average detector
    v = p["k"] * u * gain_cell(env, p["g"])
    bias = 0.3                                       # class-A stage
    v = 1.5 * (np.tanh(v / 1.5 + bias) - np.tanh(bias)) / (1 - np.tanh(bias) ** 2)
    lb = lp1(v, 70.0, f)                             # transformer LF saturation
    v = v - lb + 0.7 * np.tanh(lb / 0.7)
    y = 1.6 * np.tanh(v / 1.6)
    y = down(y, K)
    y = low_shelf1(y, 120.0, -3.0, fs)               # net +1 dB LF
    return lp1(y, 16000.0, fs)                       # warm top


def _tri(x, fs, p):
    K = os_factor(fs)
    u = hp1(x, 25.0, fs)
    u = up(u, K); f = fs * K
    env = lp1(np.abs(u), 25.0, f) * 1.57
    v = p["k"] * u * gain_cell(env, p["g"])
    grid = lp1(np.tanh(np.maximum(v, 0.0)), 12.0, f)  # grid-conduction bias shift
    beta = 0.45
    z = v / 1.3 - 0.6 * grid
    y = 1.3 * (np.tanh(z + beta) - np.tanh(beta - 0.6 * grid)) / (1 - np.tanh(beta) ** 2)
    y = down(y, K)
    y = high_shelf1(y, 5000.0, -2.0, fs)             # slightly dark
    return hp1(y, 20.0, fs)                          # coupling capacitor


def _pen(x, fs, p):
    K = os_factor(fs)
    u = hp1(x, 60.0, fs)                             # tight low end
    u = up(u, K); f = fs * K
    env = lp1(np.abs(u), 40.0, f) * 1.57
    v = p["k"] * u * gain_cell(env, p["g"])
    sag = lp1(np.tanh(np.abs(v)), 6.0, f)            # supply sag
    v = v / (1.0 + 0.25 * sag)
    y = 1.2 * hardknee(v / 1.2, 2.2)
    y = down(y, K)
    return lp1(y, 9000.0, fs)                        # dark fizz control


_FUNCS = {"API": _api, "NEVE": _neve, "TRI": _tri, "PEN": _pen}

# Small-signal gains at 1 kHz demanded by the plug-in's drive table:
# 20 dB - offset - 5.84661 dB.
TABLE = {"API": (14.2278, -1.29831), "NEVE": (10.135, 2.0457),
         "TRI": (16.3549, 2.00093), "PEN": (13.2861, -5.6871)}


def target_small_gain_db(t):
    return 20.0 - TABLE[t][1] - 5.84661


def makeup_db(t, drive):
    s, o = TABLE[t]
    return o - s * (drive - 0.1) / 0.9 + 5.84661


def run(t, x, fs, params=None):
    """Runs circuit t on x (float64 array, shape (..., n)) at rate fs."""
    p = dict(PARAMS[t]) if params is None else params
    x = np.asarray(x, dtype=np.float64)
    return _FUNCS[t](x, fs, p)
