"""Writes REPORT.md from the acceptance figures of evaluate.py.

usage: python3 report.py [--jobs N] [--dir DIR]
  Evaluates the 20 models in DIR (default resources/models; cached per file)
  and writes tools/drive_models/REPORT.md.  Figures measured through the
  plug-in come from plugin_check.py (its JSON output, when present, is
  included as tools/work/plugin_check.json).
"""
import argparse
import json
import multiprocessing as mp
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import evaluate as E          # noqa: E402
from config import HERE, MODELS_DIR, RATES, TYPES, WORK  # noqa: E402
from levels import DRIVES     # noqa: E402


def _analyse(args):
    name, d = args
    return E.analyse(name, d)


def pct(v):
    return f"{100 * v:.2f} %"


def mark(ok):
    return "" if ok else " (missed)"


def write(res, plugin=None, shipped=None, title_dir="resources/models"):
    by = {r["name"]: r for r in res}
    names = [f"{t}_{r}" for r in RATES for t in TYPES if f"{t}_{r}" in by]
    L = ["# DUNA drive models: quality report\n",
         f"Made by `cd tools/drive_models && /usr/bin/python3 report.py --dir {title_dir} --cached` from the model "
         f"files in `{title_dir}` (figures: `evaluate.py`, float32 torch from the zero state, against the "
         "reference circuits of `circuits.py`); the plug-in figures by `plugin_check.py` through "
         "`build/host/duna-render`.  Models without figures below were not evaluated in this round.\n"]
    if title_dir != "resources/models":
        L.append("These files are candidates exported from the training state in `state/` (`export.py`), not the "
                 "shipped files; the plug-in section measures the files in `resources/models`.\n")
    v = {n: E.verdict(by[n]) for n in names}
    L.append("## Summary\n")
    L.append("| check | target | models meeting it | worst |")
    L.append("|---|---|---|---|")

    def row(key, target, fmtv):
        have = [n for n in names if key in v[n]]
        ok = [n for n in have if v[n][key][0]]
        worst = max((v[n][key][1] for n in have if v[n][key][1] is not None), default=None)
        L.append(f"| {key} | {target} | {len(ok)} of {len(have)} | {fmtv(worst) if worst is not None else ''} |")
    row("esr_segment", "per-segment ESR <= 3 %", pct)
    row("esr", "energy-weighted ESR <= 2 %", pct)
    row("small_signal", "small-signal gain within 0.5 dB of circuit, 30 Hz-16 kHz", lambda x: f"{x:.2f} dB")
    row("thd", "THD within 2 dB of circuit at drive 0.1/0.4/0.7/1.0", lambda x: f"{x:.1f} dB")
    row("harmonics", "H2, H3 within 3 dB of circuit", lambda x: f"{x:.1f} dB")
    row("rest", "state at rest under silence (fixed point or cycle <= 64) within 1 s", lambda x: "")
    row("stage_level", "stage within +-4.5 dB (Python)", lambda x: f"{x:.2f} dB")
    row("cross_esr", "<= 1.5 % below 19 kHz vs 48 kHz model", pct)
    row("cross_level", "within 0.3 dB of 48 kHz model", lambda x: f"{x:.2f} dB")
    row("cliff", "<= 1 dB between 50 ms windows", lambda x: f"{x:.2f} dB")
    row("stable", "stability test", lambda x: "")
    row("model_level", "(our guard) model within 0.5 dB of circuit over the level table", lambda x: f"{x:.2f} dB")
    row("treble", "(our guard) treble bands within 3 dB of circuit", lambda x: f"{x:.1f} dB")
    L.append("")
    L.append("## Per model\n")
    L.append("Held-out ESR: 16 streams of program material (seed never used in training), after the plug-in's "
             "fixed 7 Hz high-pass on model and circuit alike; per segment: the mean over 50 ms segments of each "
             "one's error over its signal, the signal's power floored at -50 dBFS; energy-weighted: over all. "
             "Small-signal gain: a -60 dBFS sine from 30 Hz to 16 kHz, model minus circuit. THD, H2, H3: the "
             "level table's 1 kHz sine at drive 0.1/0.4/0.7/1.0, model against circuit. Level: largest |model - "
             "circuit| over the level table (drive 0.1-1, -18 dBFS 1 kHz sine and -18 dBFS-RMS pink noise), and the "
             "largest |stage level - input level| of the whole stage with the make-up. Cross-rate: program "
             "material at 48 kHz brought to the model's rate and back, both after the high-pass, below 19 kHz, "
             "against the 48 kHz model (the 192 family at 176.4 and 192 kHz, which is what Ultra Mode plays at "
             "44.1/88.2 and 48/96 kHz). Cliff: largest change of a decaying 1 kHz tone's gain (-6 dBFS, 10 dB/s, "
             "50 ms windows) over every drive. Rest: `duna-model-rest` (the plug-in's own kernels). Treble: level "
             "of the 2-5 / 5-10 / 10-20 kHz bands, model minus circuit, on the held-out material.\n")
    L.append("| model | per-segment ESR | ESR | worst stream | small-signal gain | THD | H2/H3 | model vs circuit | "
             "stage | cross-rate ESR | cross-rate level | cliff | stable | rest | treble (dB) |")
    L.append("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for n in names:
        x = v[n]
        if "cliff" not in x:
            continue
        h = by[n]["heldout"]
        ce = x.get("cross_esr")
        cl = x.get("cross_level")
        L.append(f"| {n} | {pct(x['esr_segment'][1])}{mark(x['esr_segment'][0])} | {pct(h['esr'])}{mark(x['esr'][0])} "
                 f"| {pct(h['esr_worst_stream'])} | {x['small_signal'][1]:.2f} dB{mark(x['small_signal'][0])} "
                 f"| {x['thd'][1]:.1f} dB{mark(x['thd'][0])} | {x['harmonics'][1]:.1f} dB{mark(x['harmonics'][0])} "
                 f"| {x['model_level'][1]:.2f} dB{mark(x['model_level'][0])} | {x['stage_level'][1]:.2f} dB"
                 f"{mark(x['stage_level'][0])} | " + (f"{pct(ce[1])}{mark(ce[0])}" if ce else "-") + " | " +
                 (f"{cl[1]:.2f} dB{mark(cl[0])}" if cl else "-") + f" | {x['cliff'][1]:.2f} dB{mark(x['cliff'][0])} | "
                 f"{'yes' if x['stable'][0] else 'NO'} | {'yes' if x['rest'][0] else 'NO'} | "
                 + " / ".join(f"{b:+.1f}" for b in by[n]["treble"]) + f"{mark(x['treble'][0])} |")
    L.append("")
    if shipped:
        L.append("## Against the shipped files, on the same circuits\n")
        L.append("The files in `resources/models` (trained against the previous circuits), measured the same way: "
                 "held-out ESR, largest |model - circuit| level and largest |stage level| (`evaluate.py --quick`, or "
                 "the full evaluation where it ran).\n")
        L.append("| model | ESR here | ESR shipped | model vs circuit here | shipped | stage here | shipped | "
                 "cliff here | shipped |")
        L.append("|---|---|---|---|---|---|---|---|---|")
        for n in names:
            if n not in shipped:
                continue
            a, b = E.verdict(by[n]), E.verdict(shipped[n])
            cl = f"{b['cliff'][1]:.2f} dB" if "cliff" in b else "-"
            L.append(f"| {n} | {pct(a['esr'][1])} | {pct(b['esr'][1])} | {a['model_level'][1]:.2f} dB | "
                     f"{b['model_level'][1]:.2f} dB | {a['stage_level'][1]:.2f} dB | {b['stage_level'][1]:.2f} dB | "
                     f"{a['cliff'][1]:.2f} dB | {cl} |")
        L.append("")
    L.append("## Level table, 48 kHz (dB, stage output minus input)\n")
    for t in TYPES:
        n = f"{t}_48"
        if n not in by:
            continue
        lv = by[n]["levels"]
        L.append(f"**{t}**\n")
        L.append("| drive | sine circuit | sine model | pink circuit | pink model |")
        L.append("|---|---|---|---|---|")
        for i, d in enumerate(DRIVES):
            L.append(f"| {d:.1f} | {lv['sine_circuit'][i]:+.2f} | {lv['sine_model'][i]:+.2f} | "
                     f"{lv['pink_circuit'][i]:+.2f} | {lv['pink_model'][i]:+.2f} |")
        L.append("")
    L.append("## Harmonics at 1 kHz, 48 kHz models\n")
    L.append("The level table's -18 dBFS sine times the drive at the model input, after the fixed high-pass.\n")
    L.append("| type | drive | THD circuit | THD model | H2 circuit | H2 model | H3 circuit | H3 model |")
    L.append("|---|---|---|---|---|---|---|---|")
    for t in TYPES:
        n = f"{t}_48"
        if n not in by:
            continue
        for lev in E.THD_DRIVES:
            c, m = by[n]["harmonics"][str(lev)]["circuit"], by[n]["harmonics"][str(lev)]["model"]
            L.append(f"| {t} | {lev:g} | {c['thd_pct']:.2f} % | {m['thd_pct']:.2f} % | {c['h2_db']:.1f} | "
                     f"{m['h2_db']:.1f} | {c['h3_db']:.1f} | {m['h3_db']:.1f} |")
    L.append("")
    L.append("## The circuits' characters (48 kHz)\n")
    L.append("Post-filter tilt: gain at 100 Hz and 10 kHz relative to 1 kHz; harmonics of the circuit over the "
             "drive (table above).  Whole-stage level of the circuit, worst over drive 0.1-1 for the sine and the "
             "pink noise:\n")
    L.append("| type | tilt 100 Hz | tilt 10 kHz | worst stage level, circuit |")
    L.append("|---|---|---|---|")
    import circuits as C
    for t in TYPES:
        n = f"{t}_48"
        if n not in by:
            continue
        h = np.abs(C.eq_response(t, [100.0, 1000.0, 10000.0], 48000, C.PARAMS[t]["balance"]))
        lv = by[n]["levels"]
        wc = max(np.max(np.abs(lv["sine_circuit"])), np.max(np.abs(lv["pink_circuit"])))
        L.append(f"| {t} | {20 * np.log10(h[0] / h[1]):+.2f} dB | {20 * np.log10(h[2] / h[1]):+.2f} dB | {wc:.2f} dB |")
    L.append("")
    L.append("## Training state\n")
    L.append("`state/TYPE_RATE.npz` (resume with `train.py` / `plan.py`, README): steps, training time, phase, "
             "lowest validation ESR.\n")
    L.append("| model | steps | hours | phase | lowest val ESR | started from |")
    L.append("|---|---|---|---|---|---|")
    import statefile as S
    for n in names:
        p = S.path(*n.split("_"))
        if os.path.exists(p):
            _, _, meta, _, _ = S.load(p)
            L.append(f"| {n} | {meta['step']} | {meta['seconds'] / 3600:.2f} | {meta['phase']} | "
                     f"{pct(meta['best_esr'] or 0)} | {meta.get('init', '')} |")
    L.append("")
    if plugin:
        L.append("## Through the plug-in (the files in `resources/models`)\n")
        L.append(plugin.get("markdown", ""))
        L.append("")
    with open(os.path.join(HERE, "REPORT.md"), "w") as f:
        f.write("\n".join(L))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--dir", default=MODELS_DIR)
    ap.add_argument("--cached", action="store_true",
                    help="only the models evaluated already (evaluate.py), no new evaluation")
    ap.add_argument("--shipped", default=None, help="a folder of other model files to compare with (cached figures)")
    a = ap.parse_args()
    names = [f"{t}_{r}" for r in RATES for t in TYPES]
    if a.cached:
        res = [r for r in (E.cached(n, a.dir) for n in names) if r and "harmonics" in r]
    else:
        os.nice(10)
        with mp.Pool(a.jobs) as pool:
            res = pool.map(_analyse, [(n, a.dir) for n in names], chunksize=1)
    shipped = None
    if a.shipped:
        shipped = {n: r for n in names for r in [E.cached(n, a.shipped)] if r}
    pc = os.path.join(WORK, "plugin_check.json")
    title = os.path.relpath(os.path.abspath(a.dir), os.path.join(HERE, "..", ".."))
    write(res, json.load(open(pc)) if os.path.exists(pc) else None, shipped, title)
    for r in res:
        print(E.line(r))


if __name__ == "__main__":
    main()
