"""Reference drive circuits of DUNA (our own designs), one per drive type.

Every circuit is the same chain with its own parts:

    x -> upsample to ~350-384 kHz
      -> memoryless saturating curve (gain, knee, asymmetry, clean share)
      -> fixed linear post-filter (first-order sections: the type's tone and
         a balance shelf)
      -> band limit (19.5 kHz) and downsample -> y

What a 40-unit LSTM can learn decides the shape.  The curve has no memory:
no level detector, envelope, bias shift or sag (the networks of the earlier
circuits could not follow gain control with time constants of 3-27 ms and
bought their gain reduction with distortion instead).  Every filter's time
constant is under 2 ms; DC and sub-bass are left to the plug-in's own 7 Hz
high-pass.  Nothing filters ahead of the curve: a filter in front of a deeply
driven saturator is what the network follows worst.

The curve is  y = (1 - k) * A * (f(G x / A + b) - f(b)) / f'(b) + k * G x :
small-signal gain G, ceiling A, bias b (asymmetry, even harmonics), knee f
(tanh or x / (1 + |x|^p)^(1/p)), and a clean share k that keeps the gain
from falling without bound.  The clean share is what lets the stage's
loudness stay within a few dB over the Drive knob under the plug-in's
make-up table while the distortion keeps growing with Drive.

The resamplers' band limit is a linear-phase FIR filter with its delay taken
out (zero phase).  A minimum-phase one delays everything by about 3.5
samples at 48 kHz (more near its edge), and a network whose output adds its
own input undelayed cannot follow a delay: against such a target even an
exact copy of the curve at 48 kHz misses by 10-16 % ESR, against the zero-
phase one by 0.1-0.2 %.  Its pre-ringing lies at the band edge, above the
program material.  Every filter runs at about the same internal rate and is
defined in Hz, so a circuit sounds the same at every sample rate.

Characters (measured figures: REPORT.md, README.md):
  API  - firm knee, slightly biased: odd harmonics with a little 2nd; bright
         (high shelf up above 4 kHz).
  NEVE - soft tanh, biased: 2nd harmonic first, soft top (16 kHz roll-off),
         a little low-end weight.
  TRI  - strongly biased soft curve with a large clean share: 2nd-dominant,
         gentle at any Drive; dark top, low-mid body.
  PEN  - symmetric hard knee: odd harmonics only, the most gain; the darkest
         top (9 kHz roll-off).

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


# The band limit of every circuit, the same in Hz at every sample rate:
# passes 19.5 kHz, stops 24 kHz, zero phase.  It serves as the resamplers'
# image and alias filter too.  A limit that followed each
# rate's Nyquist frequency would give each rate family its own phase below
# 19 kHz and so its own sound.
BAND_PASS_HZ, BAND_STOP_HZ = 19500.0, 24000.0


@functools.lru_cache(maxsize=None)
def band_filter(f_internal):
    nyq = f_internal / 2
    width = (BAND_STOP_HZ - BAND_PASS_HZ) / nyq
    n, beta = signal.kaiserord(120.0, width)
    n |= 1
    return signal.firwin(n, 0.5 * (BAND_PASS_HZ + BAND_STOP_HZ) / nyq, window=("kaiser", beta))


def _zero_phase(y, h, n):
    """The first n samples of y through h, h's delay taken out."""
    d = (len(h) - 1) // 2
    return signal.upfirdn(h, y, axis=-1)[..., d:d + n]


def up(x, k, f_internal):
    u = np.zeros(x.shape[:-1] + (x.shape[-1] * k,))
    u[..., ::k] = x * k
    return _zero_phase(u, band_filter(f_internal), u.shape[-1])


def down(x, k, f_internal):
    return _zero_phase(x, band_filter(f_internal), x.shape[-1])[..., ::k]


def hardknee(z, p):
    return z / (1.0 + np.abs(z) ** p) ** (1.0 / p)


# -------------------------------------------------------------- saturating curve
# Per type: the knee ("tanh", or a power p of the algebraic knee) and the bias
# b; calibrate.py sets the ceiling A and the clean share k (PARAMS).
SHAPE = {
    "API": dict(knee=2.0, bias=0.08),
    "NEVE": dict(knee="tanh", bias=0.15),
    "TRI": dict(knee="tanh", bias=0.35),
    "PEN": dict(knee=3.0, bias=0.0),
}


def _knee(t):
    p = SHAPE[t]["knee"]
    return np.tanh if p == "tanh" else (lambda z: hardknee(z, p))


def saturate(t, v, A, k):
    """The type's curve at unit small-signal gain: v is the input already
    multiplied by the gain G."""
    f, b = _knee(t), SHAPE[t]["bias"]
    eps = 1e-6
    slope = (f(np.array(b + eps)) - f(np.array(b - eps))) / (2 * eps)
    return (1.0 - k) * A * (f(v / A + b) - f(np.array(b))) / slope + k * v


# -------------------------------------------------------------- post-filter
# First-order sections (kind, Hz, dB); every time constant under 2 ms
# (corners above 80 Hz).  The last section of each is the balance shelf,
# whose gain (calibrate.py) sets how much louder pink noise leaves the
# circuit than a 1 kHz sine; the curve compresses the two differently.
POST = {
    "API": [("hs", 4000.0, 2.5), ("ls", 200.0, None)],
    "NEVE": [("lp", 16000.0, 0), ("ls", 150.0, None)],
    "TRI": [("hs", 4000.0, -3.0), ("ls", 400.0, None)],
    "PEN": [("lp", 9000.0, 0), ("ls", 250.0, None)],
}


def eq_sections(t, fs, balance_db):
    out = []
    for kind, fc, g in POST[t]:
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
# gain_db: small-signal gain of the curve; A: ceiling; k: clean share;
# balance: the post-filter's balance shelf (dB); out_db: a fixed output gain
# that places the level at Drive 0.1.  calibrate.py writes these numbers; the
# comment gives the level table's worst deviation from the input level.  API
# and NEVE keep the curve and shelf their models were trained on and took a
# new output gain (calibrate.py --output-only); PEN keeps its first
# calibration: its model already reads 0.25 dB above its circuit at Drive
# 0.1 and higher over the knob.
PARAMS = {
    "API": dict(gain_db=15.4517, A=0.1592, k=0.15, balance=2.6784, out_db=0.1789),  # worst 3.82 dB
    "NEVE": dict(gain_db=12.1077, A=0.0830, k=0.05, balance=4.8402, out_db=0.5698),  # worst 3.96 dB
    "TRI": dict(gain_db=12.1525, A=0.1192, k=0.20, balance=3.2265, out_db=-0.3251),  # worst 4.29 dB
    "PEN": dict(gain_db=19.8405, A=0.2285, k=0.15, balance=4.5676, out_db=-0.4784),  # worst 3.42 dB
}


def run(t, x, fs, params=None):
    """Runs circuit t on x (float64 array, shape (..., n)) at rate fs, from rest."""
    p = PARAMS[t] if params is None else params
    x = np.asarray(x, dtype=np.float64)
    k = os_factor(fs)
    f = fs * k
    g = 10 ** (p["gain_db"] / 20)
    v = saturate(t, g * up(x, k, f), p["A"], p["k"])
    y = output_eq(t, v, f, p["balance"]) * 10 ** (p["out_db"] / 20)
    return down(y, k, f)
