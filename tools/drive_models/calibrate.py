"""Calibrates each reference circuit (prints the PARAMS entries for circuits.py).

The type's knee, bias and post-filter are its character and stay as
circuits.py gives them; calibration chooses the rest:
  - the small-signal gain: the whole drive stage (drive gain, circuit, the
    plug-in's make-up) passes a -18 dBFS 1 kHz sine at the input level at
    Drive 0.1;
  - the ceiling A and clean share k: over Drive 0.1-1 the stage's level for
    that sine and for -18 dBFS-RMS pink noise moves as little as the curve
    allows, while the sine's THD rises with Drive (at every Drive at least
    0.9 x the highest THD below it, at Drive 1 at least 3 x that at 0.1);
  - the balance shelf and the output gain: where within +-START_DB at Drive
    0.1 the sine and the pink noise start, which halves the worst deviation.
START_DB is half the +-0.5 dB the plug-in must meet there: the models' own
error at Drive 0.1 (0.1-0.3 dB) needs the rest.

usage: python3 calibrate.py [TYPE ...]
       python3 calibrate.py --output-only [TYPE ...]

--output-only keeps a type's curve and balance shelf as PARAMS has them and
solves only the output gain (a plain gain on the target, which a trained
model's readout absorbs without training again).
"""
import sys

import numpy as np

import circuits as C
from config import TYPES, makeup_db
from levels import level_db, pink, sine

FS = 48000
DRIVES = np.round(np.arange(0.1, 1.0001, 0.05), 3)
START_DB = 0.25         # how far from the input level the circuit may be at Drive 0.1
THD_RISE, THD_SPAN = 0.9, 3.0
# A subtle colour at the bottom of the knob: at most this THD (%) at Drive 0.1,
# and among the curves that keep the level within LEVEL_GOAL_DB over the knob
# (a margin under the +-4.5 dB the models must meet), the one with the least.
MAX_START_THD = 6.0
LEVEL_GOAL_DB = 3.8
# How far the balance shelf may move pink noise against the sine (dB): more
# would turn the shelf from a balance into a tone control.
MAX_BALANCE_SHIFT = 2.0


def thd_pct(y, fs=FS, f0=1000.0):
    import metrics as MT
    return MT.harmonics(y, fs, f0)["thd_pct"]


def thd_rises(thd, margin=1.0):
    """Whether THD over the drives rises as the plug-in's check asks; margin > 1 asks for room to spare."""
    return bool(thd[-1] >= THD_SPAN * margin * thd[0] and
                all(thd[i] >= THD_RISE * margin * np.max(thd[:i]) for i in range(1, len(thd))))


def stage_table(t, run, fs=FS, drives=DRIVES, seconds=(0.25, 0.5)):
    """Stage level (dB against the input) for the sine and the pink noise and
    the sine's THD (%) per drive; run(X) is the circuit at fs."""
    import metrics as MT
    m = 10 ** (np.array([makeup_db(t, d) for d in drives]) / 20)
    out = []
    for sig in (sine(fs, seconds[0]), pink(fs, seconds[1])):
        Y = MT.dc_blocked(run(drives[:, None] * sig[None, :]), [fs])
        h = sig.size // 2
        out.append((Y, level_db(Y[:, h:] * m[:, None], sig[h:])))
    thd = np.array([thd_pct(y, fs) for y in out[0][0]])
    return out[0][1], out[1][1], thd


def offsets(s, n, step=0.05):
    """Shifts (a for the sine, b for the pink noise, dB) that keep both within
    START_DB at Drive 0.1 and the balance within MAX_BALANCE_SHIFT and
    minimise the worst deviation over the knob."""
    grid = np.arange(-START_DB, START_DB + 1e-9, step)
    best = (np.inf, 0.0, 0.0)
    for a in grid - s[0]:
        ws = np.max(np.abs(s + a))
        for b in grid - n[0]:
            if abs(b - a) > MAX_BALANCE_SHIFT:
                continue
            w = max(ws, np.max(np.abs(n + b)))
            if w < best[0]:
                best = (w, a, b)
    return best


def eq_pink_minus_sine(t, balance, fs=FS):
    """How much louder pink noise leaves the post-filter than a 1 kHz sine (dB)."""
    x, s = pink(fs, 2.0), sine(fs, 1.0)
    ys, yp = C.output_eq(t, s, fs, balance), C.output_eq(t, x, fs, balance)
    return float(level_db(yp[x.size // 4:], x[x.size // 4:]) - level_db(ys[s.size // 2:], s[s.size // 2:]))


def eq_balance(t):
    """The balance shelf at which the post-filter alone passes pink noise and
    the sine alike: where the balance starts before the curve's share."""
    lo, hi = -12.0, 12.0
    sign = np.sign(eq_pink_minus_sine(t, hi) - eq_pink_minus_sine(t, lo))
    for _ in range(30):
        mid = 0.5 * (lo + hi)
        if sign * eq_pink_minus_sine(t, mid) > 0:
            hi = mid
        else:
            lo = mid
    return 0.5 * (lo + hi)


def coarse(t, g_db):
    """(A, k) candidates from the curve and the post-filter without its
    balance, at the session rate without oversampling, best first."""
    g = 10 ** (g_db / 20)
    b0 = eq_balance(t)
    found = []
    for k in np.arange(0.0, 0.41, 0.05):
        for A in np.geomspace(0.05, 1.5, 48):
            s, n, thd = stage_table(t, lambda X: C.output_eq(t, C.saturate(t, g * X, A, k), FS, b0))
            if not thd_rises(thd) or thd[0] > MAX_START_THD:
                continue
            w, _, _ = offsets(s, n)
            found.append((w, float(A), float(round(k, 3)), thd[0]))
    found.sort()
    # the best few by level, and the best few that start most gently
    gentle = sorted((f for f in found if f[0] <= LEVEL_GOAL_DB - 0.3), key=lambda f: f[3])
    return [f[:3] for f in found[:5]] + [f[:3] for f in gentle[:5]]


def pink_minus_sine(t, p):
    s, n, _ = stage_table(t, lambda X: C.run(t, X, FS, p), drives=np.array([0.1]))
    return float(n[0] - s[0]), float(s[0])


def solve_balance(t, p, target, b0):
    """Balance shelf (dB) that makes pink noise read `target` dB hotter than
    the sine at Drive 0.1 (the other drives follow within a few tenths),
    within 6 dB of the post-filter's own balance b0."""
    lo, hi = b0 - 6.0, b0 + 6.0
    f = lambda b: pink_minus_sine(t, dict(p, balance=b))[0] - target  # noqa: E731
    sign = np.sign(f(hi) - f(lo))
    for _ in range(24):
        mid = 0.5 * (lo + hi)
        if sign * f(mid) > 0:
            hi = mid
        else:
            lo = mid
    return 0.5 * (lo + hi)


def finish(t, A, k, g_db, verbose=True):
    """Balance and output gain for (A, k) on the whole circuit; returns
    (worst deviation, params, sine, pink, thd) or None when THD does not rise."""
    b0 = eq_balance(t)
    p = dict(gain_db=g_db, A=A, k=k, balance=b0, out_db=0.0)
    s, n, thd = stage_table(t, lambda X: C.run(t, X, FS, p))
    _, a, b = offsets(s, n)
    p["balance"] = solve_balance(t, p, (n[0] + b) - (s[0] + a), b0)
    s, n, thd = stage_table(t, lambda X: C.run(t, X, FS, p))
    _, a, _ = offsets(s, n)
    p["out_db"] = float(a)
    s, n, thd = stage_table(t, lambda X: C.run(t, X, FS, p))
    w = float(max(np.max(np.abs(s)), np.max(np.abs(n))))
    ok = thd_rises(thd) and thd[0] <= MAX_START_THD + 0.3 and abs(p["balance"] - b0) < 5.9 and abs(s[0]) <= START_DB + 0.05 and abs(n[0]) <= START_DB + 0.05
    if verbose:
        print(f"  {t} A {A:.4f} k {k:.2f}: worst {w:.2f} dB, THD {thd[0]:.1f} -> {thd[-1]:.1f} % "
              f"{'ok' if ok else 'rejected'}", flush=True)
    return (w, p, s, n, thd) if ok else None


def calibrate(t, tries=10, verbose=True):
    g_db = C.stage_gain_db(t, DRIVES[0])
    found = coarse(t, g_db)
    done = [r for r in (finish(t, A, k, g_db, verbose) for _, A, k in found[:tries]) if r]
    if not done:
        raise SystemExit(f"{t}: no curve keeps THD rising")
    within = [r for r in done if r[0] <= LEVEL_GOAL_DB]
    return min(within, key=lambda r: r[4][0]) if within else min(done, key=lambda r: r[0])


def output_only(t):
    """PARAMS[t] with the output gain that centres the sine and the pink
    noise at Drive 0.1 (within START_DB when the balance allows)."""
    p = dict(C.PARAMS[t])
    s, n, thd = stage_table(t, lambda X: C.run(t, X, FS, p))
    p["out_db"] = float(p["out_db"] - 0.5 * (s[0] + n[0]))
    s, n, thd = stage_table(t, lambda X: C.run(t, X, FS, p))
    return float(max(np.max(np.abs(s)), np.max(np.abs(n)))), p, s, n, thd


def fmt(t, p, w):
    return (f'    "{t}": dict(gain_db={p["gain_db"]:.4f}, A={p["A"]:.4f}, k={p["k"]:.2f}, '
            f'balance={p["balance"]:.4f}, out_db={p["out_db"]:.4f}),  # worst {w:.2f} dB')


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--output-only"]
    for t in args or TYPES:
        w, p, s, n, thd = output_only(t) if "--output-only" in sys.argv else calibrate(t)
        print(fmt(t, p, w), flush=True)
        print("      sine", np.round(s[::2], 2), "\n      pink", np.round(n[::2], 2),
              "\n      THD %", np.round(thd[::2], 1), flush=True)
