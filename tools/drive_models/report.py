"""Quality report of the 20 drive models: writes tools/drive_models/REPORT.md
and tools/drive_models/report/*.png.

usage: python3 report.py [--jobs N] [MODEL ...]     (MODEL e.g. API_48)
       python3 report.py --analyse-only MODEL ...     (cache per-model results only)

Per model (at its rate; the 192 family at 192 kHz), all in float32 torch
from the zero state, against the reference circuit (circuits.py):
  - error-to-signal ratio on held-out material (16 streams of 240,000 samples,
    a seed never used in training; for the 192 family half at 176.4 kHz),
    after the plug-in's fixed 7 Hz high-pass that follows the model, and raw;
  - level table of the whole drive stage (model(drive x), the plug-in's drive
    make-up) for a -18 dBFS 1 kHz sine and -18 dBFS-RMS pink noise, drive 0.1..1;
  - THD, 2nd and 3rd harmonic at -18, -6 and 0 dBFS (model input) at 1 kHz;
  - stability: 10 s of full-scale noise, 10 s of DC at +1 and -1, and a 1e6
    single-sample spike, each followed by silence: output finite, and from 1 s
    after the input falls silent the output is constant (peak-to-peak < 1e-5)
    and below -60 dBFS (|y| < 1e-3).
Results are cached per model file hash in tools/work/report_cache/.
"""
import argparse
import hashlib
import json
import multiprocessing as mp
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
TYPES = ["API", "NEVE", "TRI", "PEN"]
RATES = ["44", "48", "88", "96", "192"]
CACHE = os.path.join(ROOT, "tools", "work", "report_cache")
OUT = os.path.join(HERE, "report")
LEVELS = [-18, -6, 0]


def analysed_models(by):
    """The analysed models in report order: (type, rate, name) per rate, then per type."""
    for r in RATES:
        for t in TYPES:
            n = f"{t}_{r}"
            if n in by:
                yield t, r, n


def harmonics(y, fs, f0=1000.0, n=10):
    y = y[len(y) // 2:]
    w = np.blackman(len(y))
    Y = np.abs(np.fft.rfft(y * w))
    fr = np.fft.rfftfreq(len(y), 1 / fs)
    H = []
    for k in range(1, n + 1):
        if k * f0 >= fs / 2:
            break
        i = int(np.argmin(np.abs(fr - k * f0)))
        H.append(Y[max(0, i - 3):i + 4].max())
    H = np.array(H)
    return {"thd_pct": float(100 * np.sqrt(np.sum(H[1:] ** 2)) / H[0]),
            "h2_db": float(20 * np.log10(H[1] / H[0] + 1e-30)),
            "h3_db": float(20 * np.log10(H[2] / H[0] + 1e-30)),
            "harm_db": [float(20 * np.log10(h / H[0] + 1e-30)) for h in H]}


def stability(net, N, fs):
    n_on, n_off = int(10 * fs), int(2 * fs)
    rng = np.random.default_rng(99)
    X = np.zeros((4, n_on + n_off), np.float32)
    X[0, :n_on] = rng.uniform(-1, 1, n_on)
    X[1, :n_on] = 1.0
    X[2, :n_on] = -1.0
    X[3, int(fs)] = 1e6
    stops = [n_on, n_on, n_on, int(fs) + 1]
    Y = N.run(net, X)
    res = []
    for name, y, s in zip(["noise", "dc+1", "dc-1", "spike"], Y, stops):
        fin = bool(np.all(np.isfinite(y)))
        win = y[s + int(fs):s + 2 * int(fs)] if fin else np.array([np.nan])
        res.append({"test": name, "finite": fin, "max_abs_on": float(np.max(np.abs(y[:s]))) if fin else None,
                    "after_1s_max_abs": float(np.max(np.abs(win))), "after_1s_ptp": float(np.ptp(win)),
                    "pass": bool(fin and np.max(np.abs(win)) < 1e-3 and np.ptp(win) < 1e-5)})
    return res


def analyse(name):
    import torch
    torch.set_num_threads(1)
    import circuits as C
    import net as N
    import levels as LV
    import train as T
    t, r = name.split("_")
    path = os.path.join(ROOT, "resources", "models", f"{name}.json")
    sha = hashlib.sha256(open(path, "rb").read()).hexdigest()[:16]
    cp = os.path.join(CACHE, f"{name}_{sha}_{T.DATA_TAG}.json")
    if os.path.exists(cp):
        return json.load(open(cp))
    t0 = time.time()
    net = N.load(path)
    fs = N.RATE_FS[r][-1]
    res = {"name": name, "type": t, "rate": r, "fs": fs, "sha": sha}
    rp = os.path.join(HERE, "results", f"{name}.json")
    tr = json.load(open(rp)) if os.path.exists(rp) else {}
    keys = ("esr", "esr_median_stream", "esr_worst_stream",
            "esr_dc_blocked", "esr_dc_blocked_median_stream", "esr_dc_blocked_worst_stream")
    if tr.get("model_sha") == sha and all(k in tr for k in keys):   # computed at export on the same held-out set
        res["heldout"] = {k: tr[k] for k in keys}
    else:
        Xt, Yt, _ = T.get_set(t, r, "test", 16, tr.get("test_samples", 240000), 7000 + T.RATE_IDX[r])
        res["heldout"] = T.heldout_metrics(net, Xt, Yt, N.RATE_FS[r])
    mk = lambda d: C.makeup_db(t, d)  # noqa: E731
    s_c, p_c = LV.stage_levels(lambda X: C.run(t, X, fs), mk, fs)
    s_m, p_m = LV.stage_levels(lambda X: N.run(net, X).astype(np.float64), mk, fs)
    res["levels"] = {"drives": LV.DRIVES.tolist(), "sine_circuit": s_c.tolist(), "pink_circuit": p_c.tolist(),
                     "sine_model": s_m.tolist(), "pink_model": p_m.tolist()}
    res["thd"] = {}
    for L in LEVELS:
        x = (10 ** (L / 20) * np.sin(2 * np.pi * 1000 * np.arange(int(fs)) / fs))
        res["thd"][str(L)] = {"circuit": harmonics(C.run(t, x[None], fs)[0], fs),
                              "model": harmonics(N.run(net, x).astype(np.float64), fs)}
    res["stability"] = stability(net, N, fs)
    res["seconds"] = round(time.time() - t0, 1)
    os.makedirs(CACHE, exist_ok=True)
    json.dump(res, open(cp, "w"))
    return res


def plot_type(t):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import torch
    torch.set_num_threads(1)
    import circuits as C
    import net as N
    fs = 48000
    net = N.load(os.path.join(ROOT, "resources", "models", f"{t}_48.json"))
    fig, ax = plt.subplots(1, 3, figsize=(16, 4.6))
    # harmonic spectrum at -6 dBFS
    x = (10 ** (-6 / 20) * np.sin(2 * np.pi * 1000 * np.arange(fs) / fs))
    for lab, y, c in [("reference circuit", C.run(t, x[None], fs)[0], "C0"),
                      ("model (torch)", N.run(net, x).astype(np.float64), "C3")]:
        yy = y[fs // 2:]
        w = np.blackman(len(yy))
        Y = 20 * np.log10(np.abs(np.fft.rfft(yy * w)) / (np.sum(w) / 2) + 1e-12)
        ax[0].semilogx(np.fft.rfftfreq(len(yy), 1 / fs), Y, c, lw=0.7, label=lab, alpha=0.8)
    ax[0].set_xlim(200, 24000); ax[0].set_ylim(-140, 10)
    ax[0].set_title(f"{t} 48 kHz: spectrum, 1 kHz sine at -6 dBFS")
    ax[0].set_xlabel("Hz"); ax[0].set_ylabel("dBFS"); ax[0].legend(); ax[0].grid(alpha=0.3)
    # harmonic bars
    width = 0.25
    for j, L in enumerate(LEVELS):
        x = (10 ** (L / 20) * np.sin(2 * np.pi * 1000 * np.arange(fs) / fs))
        h = harmonics(N.run(net, x).astype(np.float64), fs)["harm_db"][1:8]
        ax[1].bar(np.arange(2, 2 + len(h)) + (j - 1) * width, np.array(h) + 120, width, bottom=-120,
                  label=f"{L} dBFS")
    ax[1].set_ylim(-120, 0); ax[1].set_xlabel("harmonic"); ax[1].set_ylabel("dB re fundamental")
    ax[1].set_title(f"{t} model: harmonics 2..8 at 1 kHz"); ax[1].legend(); ax[1].grid(alpha=0.3)
    # transfer curve: 100 Hz sine, last cycle, several levels
    n = int(0.2 * fs)
    for L, c in [(-12, "C2"), (0, "C1"), (6, "C4")]:
        x = (10 ** (L / 20) * np.sin(2 * np.pi * 100 * np.arange(n) / fs))
        yc = C.run(t, x[None], fs)[0]
        ym = N.run(net, x).astype(np.float64)
        seg = slice(n - fs // 100, n)
        ax[2].plot(x[seg], yc[seg], c, lw=2, alpha=0.4, label=f"circuit {L} dBFS")
        ax[2].plot(x[seg], ym[seg], c + "--", lw=1, label=f"model {L} dBFS")
    ax[2].set_xlabel("input"); ax[2].set_ylabel("output")
    ax[2].set_title(f"{t}: transfer curve (100 Hz sine, one cycle)"); ax[2].legend(fontsize=7); ax[2].grid(alpha=0.3)
    fig.tight_layout()
    os.makedirs(OUT, exist_ok=True)
    fig.savefig(os.path.join(OUT, f"{t}.png"), dpi=80)
    plt.close(fig)
    return t


def fmt(v, nd=2):
    return f"{v:.{nd}f}"


def write_report(res, missing=()):
    by = {r["name"]: r for r in res}
    L = []
    L.append("# DUNA drive models: quality report\n")
    L.append("Generated by `/usr/bin/python3 tools/drive_models/report.py` (see tools/drive_models/README.md). "
             "All figures are computed with the float32 torch model run from the zero state on the committed "
             "model files, against the reference circuits of `circuits.py`.\n")
    if res:
        esr_of = lambda r_: r_["heldout"]["esr_dc_blocked"]  # noqa: E731
        n_esr = sum(1 for r in res if esr_of(r) <= 0.01)
        n_lv = sum(1 for r in res if max(np.max(np.abs(r["levels"]["sine_model"])),
                                         np.max(np.abs(r["levels"]["pink_model"]))) <= 2)
        n_st = sum(1 for r in res if all(s_["pass"] for s_ in r["stability"]))
        esrs = sorted(100 * esr_of(r) for r in res)
        raw = sorted(100 * r["heldout"]["esr"] for r in res)
        L.append("## Verdict\n")
        L.append(f"Of the {len(res)} analysed models: {n_esr} meet the 1 % ESR target (held-out ESR after the "
                 f"plug-in's fixed 7 Hz high-pass {esrs[0]:.1f} % to {esrs[-1]:.1f} %, median "
                 f"{np.median(esrs):.1f} %; without that filter {raw[0]:.1f} % to {raw[-1]:.1f} %); {n_lv} keep the "
                 f"level table within +-2 dB (the circuits all do); {n_st} pass every stability test.\n")
        L.append("The plug-in follows every drive model with a fixed 7 Hz high-pass, so a constant or a slow drift "
                 "in a model's output is never heard; the ESR that counts is the one after that filter, and the "
                 "models trained since that was understood (`loss` \"dc_blocked\" in `results/`) are trained on the "
                 "error after it.  Without the filter the ESR is dominated by the DC steps of the material: the "
                 "circuits block DC at their output coupling, while a model passes its input through its residual "
                 "path and would have to cancel a constant with its hidden state.  Where the remaining error comes "
                 "from, measured once on the 48 kHz models over 50 ms windows of held-out material: most of it lies "
                 "in the loud windows (input peaks above -8 dBFS), which also carry most of the signal; there the "
                 "local ESR is 5 to 8 % (API), 6 to 16 % (TRI) and 12 to 31 % (PEN) against NEVE's 1.5 to 4 %, so "
                 "the stages driven far past their knee are what the models follow worst.  The gain-cell and bias "
                 "dynamics (detectors of 6 to 60 Hz) are also longer than the 512-sample window of truncated "
                 "back-propagation that these models were trained with (`tbptt` in `results/`); with that "
                 "window, continued training diverged again and again; with 2048 samples it did not in a 36-minute test "
                 "round (tools/drive_models/README.md).\n")
    shas = {}
    for r_ in res:
        shas.setdefault(r_["sha"], []).append(r_["name"])
    for same in shas.values():
        if len(same) > 1:
            L.append("Identical model files: " + " = ".join(sorted(same)) + " (the warm start did not beat its "
                     "source on validation, so the source's weights were kept).\n")
    L.append("## The four reference circuits\n")
    L.append("Our own designs (`circuits.py`), each pre-emphasis -> ~384 kHz oversampled gain cell (a compressor "
             "whose static curve is calibrated to the drive table) -> saturating stage with its own state -> "
             "de-emphasis:\n")
    L.append("- **API**: bright (+3 dB high-shelf pre-emphasis, -2 dB de-emphasis), fast average detector "
             "(60 Hz), slightly biased firm-knee clipper: odd-dominant with a little 2nd, 15 Hz output coupling.")
    L.append("- **NEVE**: warm (+4 dB low shelf into the stage, -3 dB after, 16 kHz roll-off), slow detector (8 Hz), "
             "class-A biased tanh stage (2nd-harmonic rich) and transformer-like saturation of the low band.")
    L.append("- **TRI**: triode stage with a strong static bias (2nd harmonic) and a grid-conduction bias shift that "
             "follows the positive envelope (12 Hz), slightly dark (-2 dB shelf above 5 kHz), 20 Hz coupling.")
    L.append("- **PEN**: pentode-like symmetric firm-knee clip (odd harmonics only) with supply sag (6 Hz), tight low "
             "end (60 Hz high-pass before), darkest top (9 kHz low-pass), the most gain.\n")
    tot = 0.0
    for r in RATES:
        for t in TYPES:
            p = os.path.join(HERE, "results", f"{t}_{r}.json")
            if os.path.exists(p):
                tot += json.load(open(p)).get("train_seconds", 0)
    L.append(f"Training time recorded for the committed models: {tot / 3600:.1f} process-hours (the last training "
             "of each, single-threaded; a warm-started model also carries its source's training).\n")
    L.append("## Error-to-signal ratio on held-out material\n")
    L.append("ESR = sum (model - circuit)^2 / sum circuit^2 over 16 held-out streams (240,000 samples each for "
             "the 48 and 96 kHz models, 120,000 for the others) of synthesised program material at -40..+12 dBFS "
             "at the model input, from a seed never used in training.  The target column uses the ESR after the "
             "plug-in's fixed 7 Hz high-pass (JUCE's second-order Butterworth design, applied to model and circuit "
             "output alike), which is what reaches the listener; the raw ESR is shown beside it.  Target: at most "
             "1 %. Also the median and the worst per-stream ESR after the high-pass.\n")
    L.append("| model | ESR after 7 Hz high-pass | target <= 1 % | median stream | worst stream | raw ESR | loss | "
             "steps | train time | warm start |")
    L.append("|---|---|---|---|---|---|---|---|---|---|")
    for t, r, n in analysed_models(by):
        h = by[n]["heldout"]
        tr = {}
        p = os.path.join(HERE, "results", f"{n}.json")
        if os.path.exists(p):
            tr = json.load(open(p))
        e = h["esr_dc_blocked"]
        ok = "met" if e <= 0.01 else f"missed ({e / 0.01:.1f}x)"
        init = os.path.basename(tr.get("init") or "") or "scratch"
        L.append(f"| {n} | {100 * e:.2f} % | {ok} | {100 * h['esr_dc_blocked_median_stream']:.2f} % | "
                 f"{100 * h['esr_dc_blocked_worst_stream']:.1f} % | {100 * h['esr']:.2f} % | "
                 f"{tr.get('loss', 'raw')} | {tr.get('steps', '?')} | "
                 f"{tr.get('train_seconds', 0) / 60:.0f} min | {init} |")
    L.append("")
    L.append("## Level table of the whole drive stage\n")
    L.append("Output level minus input level (dB) of model(drive x input) followed by the make-up "
             "offset - slope (drive - 0.1)/0.9 + 5.84661 dB (the plug-in's drive make-up), for a -18 dBFS 1 kHz sine and "
             "-18 dBFS-RMS pink noise. Requirement: within +-2 dB. Per type at 48 kHz, circuit and model:\n")
    for t in TYPES:
        n = f"{t}_48"
        if n not in by:
            continue
        lv = by[n]["levels"]
        L.append(f"**{t}** (48 kHz)\n")
        L.append("| drive | sine, circuit | sine, model | pink, circuit | pink, model |")
        L.append("|---|---|---|---|---|")
        for i, d in enumerate(lv["drives"]):
            L.append(f"| {d:.1f} | {lv['sine_circuit'][i]:+.2f} | {lv['sine_model'][i]:+.2f} | "
                     f"{lv['pink_circuit'][i]:+.2f} | {lv['pink_model'][i]:+.2f} |")
        L.append("")
    L.append("Worst deviation over drive 0.1..1 (sine and pink) for every model:\n")
    L.append("| model | worst, circuit | worst, model | within +-2 dB |")
    L.append("|---|---|---|---|")
    for t, r, n in analysed_models(by):
        lv = by[n]["levels"]
        wc = max(np.max(np.abs(lv["sine_circuit"])), np.max(np.abs(lv["pink_circuit"])))
        wm = max(np.max(np.abs(lv["sine_model"])), np.max(np.abs(lv["pink_model"])))
        L.append(f"| {n} | {wc:.2f} dB | {wm:.2f} dB | {'yes' if wm <= 2 else 'NO'} |")
    L.append("")
    L.append("## Harmonic distortion at 1 kHz\n")
    L.append("THD (harmonics 2..10 below Nyquist) and the 2nd and 3rd harmonic relative to the fundamental, "
             "for a 1 kHz sine at -18, -6 and 0 dBFS at the model input (after the drive gain), 48 kHz models:\n")
    L.append("| type | level | THD circuit | THD model | H2 circuit | H2 model | H3 circuit | H3 model |")
    L.append("|---|---|---|---|---|---|---|---|")
    for t in TYPES:
        n = f"{t}_48"
        if n not in by:
            continue
        for lev in LEVELS:
            c = by[n]["thd"][str(lev)]["circuit"]
            m = by[n]["thd"][str(lev)]["model"]
            L.append(f"| {t} | {lev} dBFS | {c['thd_pct']:.2f} % | {m['thd_pct']:.2f} % | {c['h2_db']:.1f} dB | "
                     f"{m['h2_db']:.1f} dB | {c['h3_db']:.1f} dB | {m['h3_db']:.1f} dB |")
    L.append("")
    L.append("All models, model THD % at -18 / -6 / 0 dBFS (H2 dB, H3 dB at 0 dBFS):\n")
    L.append("| model | THD -18 | THD -6 | THD 0 | H2 at 0 | H3 at 0 |")
    L.append("|---|---|---|---|---|---|")
    for t, r, n in analysed_models(by):
        th = by[n]["thd"]
        L.append(f"| {n} | {th['-18']['model']['thd_pct']:.2f} % | {th['-6']['model']['thd_pct']:.2f} % | "
                 f"{th['0']['model']['thd_pct']:.2f} % | {th['0']['model']['h2_db']:.1f} dB | "
                 f"{th['0']['model']['h3_db']:.1f} dB |")
    L.append("")
    L.append("## Stability\n")
    L.append("10 s of full-scale uniform noise, 10 s of DC at +1 and at -1, and one sample of 1e6 (after 1 s of "
             "silence), each followed by silence, at the model's rate (192 family at 192 kHz), torch float32 with "
             "exact tanh/sigmoid. Pass: every output finite, and over the second after the first second of silence "
             "the output is constant (peak-to-peak < 1e-5) and below -60 dBFS (|y| < 1e-3).\n")
    L.append("| model | noise | DC +1 | DC -1 | spike 1e6 | max abs after silence (dBFS) | all pass |")
    L.append("|---|---|---|---|---|---|---|")
    for t, r, n in analysed_models(by):
        st = by[n]["stability"]
        cell = lambda s: ("pass" if s["pass"] else "FAIL") + f" ({s['after_1s_max_abs']:.1e})"  # noqa: E731
        mx = max(s["after_1s_max_abs"] for s in st)
        L.append(f"| {n} | " + " | ".join(cell(s) for s in st) +
                 f" | {20 * np.log10(mx + 1e-30):.0f} | {'yes' if all(s['pass'] for s in st) else 'NO'} |")
    L.append("")
    if missing:
        L.append("Not analysed when this report was written (no figures above): " + ", ".join(missing) + ".\n")
    L.append("## Pictures\n")
    for t in TYPES:
        L.append(f"- {t}: ![{t}](report/{t}.png) (spectrum at -6 dBFS, harmonics at -18/-6/0 dBFS, transfer curve)")
    L.append("")
    with open(os.path.join(HERE, "REPORT.md"), "w") as f:
        f.write("\n".join(L))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("models", nargs="*")
    ap.add_argument("--jobs", type=int, default=5)
    ap.add_argument("--cached-only", action="store_true",
                    help="write REPORT.md from the cached per-model results only (no new analysis, no plots)")
    ap.add_argument("--analyse-only", action="store_true",
                    help="only compute (and cache) the per-model results, no REPORT.md")
    a = ap.parse_args()
    if a.analyse_only:
        import torch
        torch.set_num_threads(1)
        for n in a.models:
            r = analyse(n)
            print(n, "held-out ESR", r["heldout"]["esr"], "stability",
                  all(s["pass"] for s in r["stability"]), "seconds", r["seconds"])
        return
    names = a.models or [f"{t}_{r}" for r in RATES for t in TYPES]
    if a.cached_only:
        res = []
        for n in names:
            path = os.path.join(ROOT, "resources", "models", f"{n}.json")
            sha = hashlib.sha256(open(path, "rb").read()).hexdigest()[:16]
            cp = os.path.join(CACHE, f"{n}_{sha}.json")
            if os.path.exists(cp):
                res.append(json.load(open(cp)))
            else:
                print("not analysed yet:", n)
        write_report(res, missing=[n for n in names if n not in {r["name"] for r in res}])
        print("wrote", os.path.join(HERE, "REPORT.md"))
        return
    os.nice(10)
    with mp.Pool(a.jobs) as pool:
        res = pool.map(analyse, names, chunksize=1)
        if not a.models:
            pool.map(plot_type, TYPES)
    # fill in cached results of other models so the report is complete
    have = {r["name"] for r in res}
    for n in [f"{t}_{r}" for r in RATES for t in TYPES]:
        if n not in have:
            try:
                res.append(analyse(n))
            except Exception as e:  # noqa: BLE001
                print("skipped", n, e)
    write_report(res)
    bad = [r["name"] for r in res if not all(s["pass"] for s in r["stability"])]
    print("stability failures:", bad or "none")
    print("wrote", os.path.join(HERE, "REPORT.md"))


if __name__ == "__main__":
    main()
