"""Per-model acceptance figures (cached in tools/work/eval_cache/), used by
report.py and by the choice between a shipped and a newly trained file.

usage: python3 evaluate.py MODEL ... [--dir DIR] [--base48 DIR]
  MODEL e.g. NEVE_96; DIR holds the model files (default resources/models);
  the cross-rate figures compare with TYPE_48.json of --base48 (default DIR).
Prints one line of figures per model.
"""
import argparse
import hashlib
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import circuits as C          # noqa: E402
import data as D              # noqa: E402
import levels as LV           # noqa: E402
import material as M          # noqa: E402
import metrics as MT          # noqa: E402
from config import MODELS_DIR, RATE_FS, WORK, makeup_db  # noqa: E402

CACHE = os.path.join(WORK, "eval_cache")
# The sine of the level table (-18 dBFS, 1 kHz) times these drives at the model input.
THD_DRIVES = [0.1, 0.4, 0.7, 1.0]
SMALL_SIGNAL_HZ = [30, 100, 300, 1000, 3000, 10000, 16000]
SMALL_SIGNAL_DB = -60.0
# Acceptance targets
ESR_TARGET, SEGMENT_ESR_TARGET = 0.02, 0.03
MODEL_LEVEL_DB, STAGE_DB, GAIN_DB = 0.5, 4.5, 0.5
CROSS_ESR, CROSS_DB, CLIFF_DB, THD_DB, HARM_DB = 0.015, 0.3, 1.0, 2.0, 3.0
# Our own guard, not an acceptance target: the treble bands' level on the
# held-out material within this of the circuit (a model that shrinks the
# treble it cannot follow sounds dull however low its ESR).
TREBLE_DB = 3.0


def sha(p):
    return hashlib.sha256(open(p, "rb").read()).hexdigest()[:16]


def cross_material(seconds=3.0, n=4, seed=31337):
    """Program material at 48 kHz for the cross-rate comparison (not used in training)."""
    rng = np.random.default_rng(seed)
    return np.stack([M.stream(int(48000 * seconds), 48000, rng)[0] for _ in range(n)])


def cached(name, model_dir=MODELS_DIR, base48_dir=None):
    """The fullest cached result of a model file, or None."""
    t, rate = name.split("_")
    path = os.path.join(model_dir, f"{name}.json")
    base = os.path.join(base48_dir or model_dir, f"{t}_48.json")
    if not os.path.exists(path) or not os.path.exists(base):
        return None
    key = f"{name}_{sha(path)}_{sha(base) if rate != '48' else ''}_{D.DATA_TAG}"
    for k in (key, key + "_quick"):
        cp = os.path.join(CACHE, k + ".json")
        if os.path.exists(cp):
            return up_to_date(json.load(open(cp)), cp, path)
    return None


def up_to_date(res, cp, path):
    """res, with the figures measured since it was cached (the treble; the
    stage levels behind the plug-in's DC high-pass) filled in."""
    import net as N
    changed = False
    if "treble" not in res:
        res["treble"] = treble(N.load(path), res["type"], res["rate"])
        changed = True
    if not res["levels"].get("dc_blocked"):
        res["levels"] = stage_levels(N.load(path), res["type"], res["fs"])
        changed = True
    if changed:
        json.dump(res, open(cp, "w"))
    return res


def stage_levels(net, t, fs):
    """Stage level of circuit and model over the level table's drives, behind
    the plug-in's DC high-pass: the biased curves' DC is no level a user hears."""
    import net as N
    mk = lambda d: makeup_db(t, d)  # noqa: E731
    s_c, p_c = LV.stage_levels(lambda X: MT.dc_blocked(C.run(t, X, fs), [fs]), mk, fs)
    s_m, p_m = LV.stage_levels(lambda X: MT.dc_blocked(N.run(net, X), [fs]), mk, fs)
    return {"sine_circuit": s_c.tolist(), "pink_circuit": p_c.tolist(),
            "sine_model": s_m.tolist(), "pink_model": p_m.tolist(), "dc_blocked": True}


def analyse(name, model_dir=MODELS_DIR, base48_dir=None, quick=False):
    import torch
    import net as N
    torch.set_num_threads(1)
    t, rate = name.split("_")
    path = os.path.join(model_dir, f"{name}.json")
    base = os.path.join(base48_dir or model_dir, f"{t}_48.json")
    key = f"{name}_{sha(path)}_{sha(base) if rate != '48' else ''}_{D.DATA_TAG}{'_quick' if quick else ''}"
    cp = os.path.join(CACHE, key + ".json")
    if os.path.exists(cp):
        return up_to_date(json.load(open(cp)), cp, path)
    net = N.load(path)
    fss = RATE_FS[rate]
    fs = fss[-1]
    run = lambda X, n_=net: N.run(n_, X).astype(np.float64)  # noqa: E731
    crun = lambda X: C.run(t, X, fs)  # noqa: E731
    res = {"name": name, "type": t, "rate": rate, "fs": fs, "sha": sha(path)}
    Xt, Yt, _ = D.dataset(t, rate, "test")
    res["heldout"] = MT.heldout(Yt, MT.dc_blocked(N.run(net, Xt), fss), fss)
    res["treble"] = treble(net, t, rate)
    res["levels"] = stage_levels(net, t, fs)
    if quick:
        json.dump(res, open(cp, "w"))
        return res
    res["harmonics"] = {}
    for d in THD_DRIVES:
        x = d * LV.sine(fs, 1.0)
        res["harmonics"][str(d)] = {"circuit": MT.harmonics(MT.dc_blocked(crun(x[None]), [fs])[0], fs),
                                    "model": MT.harmonics(MT.dc_blocked(run(x[None]), [fs])[0], fs)}
    res["small_signal"] = small_signal_gain(run, crun, fs)
    res["stability"] = MT.stability(run, fs)
    import rest
    res["rest"] = rest.check_files([path], rate=min(fss))
    res["cliff_db"] = MT.gain_cliff(run, fs).tolist()
    if rate != "48":
        net48 = N.load(base)
        x48 = cross_material()
        res["cross"] = {}
        for f in fss:
            e, lv = MT.cross_rate(lambda X: N.run(net, X).astype(np.float64), f,
                                  lambda X: N.run(net48, X).astype(np.float64), x48)
            res["cross"][str(f)] = {"esr": e, "level_db": lv}
    os.makedirs(CACHE, exist_ok=True)
    json.dump(res, open(cp + ".tmp", "w"))
    os.replace(cp + ".tmp", cp)
    return res


def small_signal_gain(run, crun, fs):
    """Gain (dB) of a -60 dBFS sine at each SMALL_SIGNAL_HZ, model minus circuit."""
    out = []
    for f in SMALL_SIGNAL_HZ:
        x = 10 ** (SMALL_SIGNAL_DB / 20) * np.sin(2 * np.pi * f * np.arange(int(0.5 * fs)) / fs)
        h = x.size // 2
        ym, yc = (MT.dc_blocked(r(x[None]), [fs])[0] for r in (run, crun))
        out.append(float(MT.tone_gain_track(x[None, h:], ym[None, h:], fs, f0=f, window=0.2)[0, 0]
                         - MT.tone_gain_track(x[None, h:], yc[None, h:], fs, f0=f, window=0.2)[0, 0]))
    return out


def treble(net, t, rate):
    """Treble bands' level (dB) of the model against the circuit on the held-out set, per band."""
    import net as N
    fss = RATE_FS[rate]
    Xt, Yt, _ = D.dataset(t, rate, "test")
    Yh = MT.dc_blocked(N.run(net, Xt), fss)
    idx = [i for i in range(Xt.shape[0]) if i % len(fss) == len(fss) - 1]
    return (MT.band_levels(Yh[idx], fss[-1]) - MT.band_levels(Yt[idx], fss[-1])).tolist()


def verdict(r):
    """Pass/fail and the figures behind each acceptance check."""
    if "harmonics" not in r or str(THD_DRIVES[0]) not in r["harmonics"]:
        return quick_verdict(r)
    out = quick_verdict(r)
    thd = max(abs(20 * np.log10(v["model"]["thd_pct"] / v["circuit"]["thd_pct"])) for v in r["harmonics"].values())
    # a harmonic the circuit does not make (PEN's 2nd) only has to stay far below
    harm = max(abs(max(v["model"][k], -80.0) - max(v["circuit"][k], -80.0))
               for v in r["harmonics"].values() for k in ("h2_db", "h3_db"))
    gain = max(abs(g) for g in r["small_signal"])
    out.update({
        "small_signal": (gain <= GAIN_DB, gain),
        "thd": (thd <= THD_DB, thd),
        "harmonics": (harm <= HARM_DB, harm),
        "cliff": (max(r["cliff_db"]) <= CLIFF_DB, max(r["cliff_db"])),
        "stable": (all(s["pass"] for s in r["stability"]), None),
        "rest": (bool(r["rest"][0]), None),
    })
    if "cross" in r:
        ce = max(c["esr"] for c in r["cross"].values())
        cl = max(abs(c["level_db"]) for c in r["cross"].values())
        out["cross_esr"] = (ce <= CROSS_ESR, ce)
        out["cross_level"] = (cl <= CROSS_DB, cl)
    return out


def quick_verdict(r):
    h, lv = r["heldout"], r["levels"]
    d_model = max(np.max(np.abs(np.subtract(lv["sine_model"], lv["sine_circuit"]))),
                  np.max(np.abs(np.subtract(lv["pink_model"], lv["pink_circuit"]))))
    stage = max(np.max(np.abs(lv["sine_model"])), np.max(np.abs(lv["pink_model"])))
    seg = h.get("esr_segment", float("nan"))
    return {"esr": (h["esr"] <= ESR_TARGET, h["esr"]),
            "esr_segment": (seg <= SEGMENT_ESR_TARGET, seg),
            "treble": (max(abs(b) for b in r["treble"]) <= TREBLE_DB, max(abs(b) for b in r["treble"])),
            "model_level": (d_model <= MODEL_LEVEL_DB, d_model),
            "stage_level": (stage <= STAGE_DB, stage)}


def line(r):
    v = verdict(r)
    parts = [f"{r['name']}:"]
    for k, (ok, val) in v.items():
        s = "" if val is None else (f"{100 * val:.2f}%" if k in ("esr", "esr_segment", "cross_esr") else f"{val:.2f}")
        if k == "treble":
            s = "/".join(f"{b:+.1f}" for b in r["treble"])
        parts.append(f"{k} {s}{'' if ok else ' MISS'}")
    return " ".join(parts)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("models", nargs="+")
    ap.add_argument("--dir", default=MODELS_DIR)
    ap.add_argument("--base48", default=None)
    ap.add_argument("--quick", action="store_true", help="held-out ESR and levels only")
    a = ap.parse_args()
    for n in a.models:
        print(line(analyse(n, a.dir, a.base48, a.quick)), flush=True)


if __name__ == "__main__":
    main()
