"""Calibrates each reference circuit's input gain k and gain-computer curve
(knot gains in dB, see circuits.KNOTS_L) so that the whole drive stage keeps a
-18 dBFS 1 kHz sine and -18 dBFS-RMS pink noise within +-2 dB of the input
level across drive 0.1..1 with the plug-in's drive make-up table, and has
the small-signal gain that the table implies (20 dB - offset - 5.84661 dB).
Prints the PARAMS entries for circuits.py.

usage: python3 calibrate.py [TYPE ...]
"""
import sys
import numpy as np
import circuits as C
from levels import stage_levels, sine, DRIVES

FS = 48000


def small_gain_db(t, p):
    x = sine(FS, 0.3, amp=1e-5)[None, :]
    y = C.run(t, x, FS, p)
    h = x.shape[1] // 2
    return 20 * np.log10(np.sqrt(np.mean(y[:, h:] ** 2)) / np.sqrt(np.mean(x[:, h:] ** 2)))


def score(t, p):
    s, n = stage_levels(lambda X: C.run(t, X, FS, p), lambda d: C.makeup_db(t, d), FS)
    return max(np.max(np.abs(s)), np.max(np.abs(n))), s, n


def calibrate(t, iters=10, verbose=True):
    s_, o_ = C.TABLE[t]
    KL = np.array(C.KNOTS_L)
    d = np.clip(10 ** ((KL + 18) / 20), 0.1, 1.0)
    g = -(np.clip(KL, -38, -18) + 38) + s_ * (d - 0.1) / 0.9
    g[KL < -38] = 0.0
    p = dict(k=1.0, g=[float(v) for v in g])
    g0 = small_gain_db(t, p)
    p["k"] = 10 ** ((C.target_small_gain_db(t) - g0) / 20)
    p["k"] *= 10 ** ((C.target_small_gain_db(t) - small_gain_db(t, p)) / 20)
    Ld = -18 + 20 * np.log10(DRIVES)
    best = None
    for it in range(iters):
        sc, s, n = score(t, p)
        if verbose:
            print(f"  {t} iter {it}: worst {sc:.2f} dB", flush=True)
        if best is None or sc < best[0]:
            best = (sc, dict(p, g=list(p["g"])), s, n)
        mid = 0.5 * (np.maximum(s, n) + np.minimum(s, n))
        corr = np.interp(KL, Ld, mid)
        corr[KL < -38] = 0.0
        p["g"] = [float(a - 0.8 * c) for a, c in zip(p["g"], corr)]
    return best


if __name__ == "__main__":
    for t in sys.argv[1:] or ["API", "NEVE", "TRI", "PEN"]:
        sc, p, s, n = calibrate(t)
        print(f'    "{t}": dict(k={p["k"]:.6g}, g=[' + ", ".join(f"{v:.4f}" for v in p["g"]) +
              f']),  # worst {sc:.2f} dB', flush=True)
        print("      sine", np.round(s, 2), "\n      pink", np.round(n, 2), flush=True)
