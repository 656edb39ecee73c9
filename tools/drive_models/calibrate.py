"""Calibrates each reference circuit (prints the PARAMS entries for circuits.py):
  1. the output EQ's balance shelf, so that pink noise and a 1 kHz sine pass
     the EQ at the same level;
  2. the gain curve (-38 .. -18 dB) and the side-chain band, so that the
     whole drive stage (drive gain, circuit, the plug-in's make-up) keeps a
     -18 dBFS 1 kHz sine and -18 dBFS-RMS pink noise at the input level over
     drive 0.1 .. 1.

usage: python3 calibrate.py [TYPE ...]
"""
import sys

import numpy as np
from scipy import signal

import circuits as C
from config import TYPES, makeup_db
from levels import DRIVES, LEVEL, level_db, pink, sine, stage_levels

FS = 48000


def eq_pink_minus_sine(t, balance, fs=FS):
    """How much louder pink noise leaves the output EQ than a 1 kHz sine (dB)."""
    x, s = pink(fs, 2.0), sine(fs, 1.0)
    h = s.size // 2
    ys = C.output_eq(t, s, fs, balance)
    yp = C.output_eq(t, x, fs, balance)
    return float(level_db(yp[x.size // 4:], x[x.size // 4:]) - level_db(ys[h:], s[h:]))


def calibrate_balance(t):
    lo, hi = -12.0, 12.0
    sign = np.sign(eq_pink_minus_sine(t, hi) - eq_pink_minus_sine(t, lo))
    for _ in range(40):
        mid = 0.5 * (lo + hi)
        if sign * eq_pink_minus_sine(t, mid) > 0:
            hi = mid
        else:
            lo = mid
    return 0.5 * (lo + hi)


def score(t, p):
    s, n = stage_levels(lambda X: C.run(t, X, FS, p), lambda d: makeup_db(t, d), FS)
    return max(np.max(np.abs(s)), np.max(np.abs(n))), s, n


def calibrate(t, iters=14, verbose=True):
    p = dict(C.PARAMS[t])
    p["balance"] = calibrate_balance(t)
    # first guess: the gain the stage needs at each drive, read at the sine's level
    Ld = -18 + 20 * np.log10(DRIVES)
    need = np.array([C.stage_gain_db(t, d) for d in DRIVES])
    KL = np.array(C.KNOTS_L[:C.N_CALIBRATED])
    p["g"] = list(np.interp(KL, Ld, need))
    best = None
    for it in range(iters):
        sc, s, n = score(t, p)
        if verbose:
            print(f"  {t} iter {it}: worst {sc:.2f} dB  sine-pink {np.mean(s - n):+.2f} dB  "
                  f"sc_hp {p['sc_hp']:.0f} Hz", flush=True)
        if best is None or sc < best[0]:
            best = (sc, dict(p, g=list(p["g"])), s, n)
        mid = 0.5 * (s + n)
        corr = np.interp(KL, Ld, mid)
        p["g"] = [float(a - 0.9 * c) for a, c in zip(p["g"], corr)]
        # pink reads hotter than the sine through a wide side-chain: narrow it
        # from below until the sine-pink differences centre on 0
        d = s - n
        p["sc_hp"] = float(np.clip(p["sc_hp"] * np.exp(0.8 * 0.5 * (d.max() + d.min())), 20.0, 2000.0))
    return best


def fmt(t, p, sc):
    return (f'    "{t}": dict(det={p["det"]}, sc_hp={p["sc_hp"]:.1f}, sc_lp={p["sc_lp"]}, g=[' +
            ", ".join(f"{v:.4f}" for v in p["g"]) + f'], balance={p["balance"]:.4f}),  # worst {sc:.2f} dB')


if __name__ == "__main__":
    for t in sys.argv[1:] or TYPES:
        sc, p, s, n = calibrate(t)
        print(fmt(t, p, sc), flush=True)
        print("      sine", np.round(s, 2), "\n      pink", np.round(n, 2), flush=True)
