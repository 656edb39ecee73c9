"""Measures the drive stage through the plug-in itself (build/host/duna-render):
EQ flat, fully wet, at 44.1/48/96/192 kHz with Ultra Mode off and on.

usage: python3 plugin_check.py [--jobs N] [--drives 0.1,0.2,...] [--render PATH]
  Per type, rate, Ultra setting and drive, one stereo file: channel 0 a
  -18 dBFS 1 kHz sine (1.5 s) then a 1 kHz tone decaying 10 dB/s from
  -6 dBFS (5 s); channel 1 -18 dBFS-RMS pink noise (1.5 s) then silence.
  Reports the stage level (output over input, last 0.5 s of each test
  signal), the sine's THD, the level's difference from 48 kHz with Ultra
  Mode off, and the largest change of the decaying tone's gain between 50 ms
  windows; per type, a table of THD and level over the drives.
  Then the treble: the renderer's demo clip (brought to each rate) at drive
  0.5, the level of the 2-5, 5-10 and 10-20 kHz bands against the input and
  against the reference circuit with the same drive and make-up.
  Writes tools/work/plugin_check.json (report.py includes its tables) and
  prints them.  --treble-only runs the treble part alone.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy.io import wavfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import calibrate as K         # noqa: E402
import circuits as C          # noqa: E402
import levels as LV           # noqa: E402
import metrics as MT          # noqa: E402
from config import ROOT, TYPES, WORK, makeup_db  # noqa: E402

RATES = [44100, 48000, 96000, 192000]
TEST_S, TONE_S = 1.5, 5.0


def test_file(fs):
    n = int(TEST_S * fs)
    tone = MT.decaying_tone(fs, seconds=TONE_S)
    left = np.concatenate([LV.sine(fs, TEST_S), tone])
    right = np.concatenate([LV.pink(fs, TEST_S), np.zeros(tone.size)])
    return np.stack([left, right], axis=1).astype(np.float32), n


def measure(render, fs, t, ultra, drive, tmp):
    x, n = test_file(fs)
    src = os.path.join(tmp, f"in_{fs}.wav")
    if not os.path.exists(src):
        wavfile.write(src + ".tmp", fs, x)
        os.replace(src + ".tmp", src)
    out = os.path.join(tmp, f"out_{fs}_{t}_{ultra}_{drive}.wav")
    subprocess.run([render, "--in", src, "--out", out, "--set", f"driveTypeKnob={TYPES.index(t)}",
                    # the float value itself: the renderer checks "0.1" against the float bound 0.1f
                    "--set", f"driveKnob={float(np.float32(drive))!r}", "--set", f"ultraButton={ultra}"],
                   check=True, capture_output=True)
    _, y = wavfile.read(out)
    os.remove(out)
    h = n - int(0.5 * fs)
    sine_db = float(LV.level_db(y[h:n, 0], x[h:n, 0]))
    pink_db = float(LV.level_db(y[h:n, 1], x[h:n, 1]))
    g = MT.tone_gain_track(x[n:, 0], y[n:, 0], fs)
    cliff = float(np.max(np.abs(np.diff(g[2:]))))
    thd = MT.harmonics(y[n - fs:n, 0].astype(np.float64), fs)["thd_pct"]
    return sine_db, pink_db, cliff, thd


# What the stage must do over the Drive knob: the level within STAGE_DB of the
# input (within START_DB at the lowest drive), THD rising (at every drive at
# least 0.9 x the highest below it, at the top 3 x the lowest: calibrate.thd_rises).
STAGE_DB, START_DB = 4.5, 0.5
thd_rises = K.thd_rises


def drive_tables(res, drives):
    """Per type: THD (%) and level (sine / pink, dB) at every drive, a row per
    rate and Ultra setting."""
    md = []
    for t in TYPES:
        md += [f"\n{t}: THD of the -18 dBFS sine (%) and stage level, sine / pink (dB), over Drive\n",
               "| rate | Ultra | " + " | ".join(f"{d:g}" for d in drives) + " | THD rises |",
               "|---|---|" + "---|" * len(drives) + "---|"]
        for fs in RATES:
            for u in (0, 1):
                v = [res[f"{fs}_{t}_{u}_{d}"] for d in drives]
                cells = " | ".join(f"{q[3]:.1f} %<br>{q[0]:+.1f} / {q[1]:+.1f}" for q in v)
                md.append(f"| {fs / 1000:g} kHz | {'on' if u else 'off'} | {cells} | "
                          f"{'yes' if thd_rises([q[3] for q in v]) else 'no'} |")
    return "\n".join(md)


TREBLE_DRIVE = 0.5


def treble(render, jobs, tmp):
    """Band levels (dB) of the plug-in's output against its input and against
    the circuit, demo clip at TREBLE_DRIVE, per rate, type and Ultra setting."""
    demo = os.path.join(tmp, "demo48.wav")
    subprocess.run([render, "--bypass", "--out", demo], check=True, capture_output=True)
    fs0, d = wavfile.read(demo)
    x48 = d.astype(np.float64).T / (2.0 ** 31 if d.dtype == np.int32 else 1.0)
    inputs = {}
    for fs in RATES:
        x = MT.from_48k(x48, fs)
        inputs[fs] = x
        wavfile.write(os.path.join(tmp, f"demo_{fs}.wav"), fs, x.T.astype(np.float32))

    def one(job):
        fs, t, u = job
        out = os.path.join(tmp, f"demo_out_{fs}_{t}_{u}.wav")
        subprocess.run([render, "--in", os.path.join(tmp, f"demo_{fs}.wav"), "--out", out,
                        "--set", f"driveTypeKnob={TYPES.index(t)}", "--set", f"driveKnob={TREBLE_DRIVE}",
                        "--set", f"ultraButton={u}"], check=True, capture_output=True)
        _, y = wavfile.read(out)
        os.remove(out)
        return MT.band_levels(y.T.astype(np.float64), fs)
    js = [(fs, t, u) for fs in RATES for t in TYPES for u in (0, 1)]
    with ThreadPoolExecutor(jobs) as pool:
        futures = [pool.submit(one, j) for j in js]
        # the circuits meanwhile, in this thread
        ref = {}
        for fs in RATES:
            for t in TYPES:
                y = MT.dc_blocked(C.run(t, TREBLE_DRIVE * inputs[fs], fs), [fs])
                ref[(fs, t)] = MT.band_levels(y * 10 ** (makeup_db(t, TREBLE_DRIVE) / 20), fs)
        got = [f.result() for f in futures]
    res = {}
    for (fs, t, u), b in zip(js, got):
        res[f"{fs}_{t}_{u}"] = {"vs_input": (b - MT.band_levels(inputs[fs], fs)).tolist(),
                                "vs_circuit": (b - ref[(fs, t)]).tolist(),
                                "circuit_vs_input": (ref[(fs, t)] - MT.band_levels(inputs[fs], fs)).tolist()}
    bands = ", ".join(f"{lo / 1000:g}-{hi / 1000:g}" for lo, hi in MT.TREBLE_BANDS)
    md = [f"Treble through `duna-render`: the demo clip at drive {TREBLE_DRIVE}, band levels ({bands} kHz) of the "
          "output against the input, and against the reference circuit with the same drive and make-up "
          "(its own level against the input in the last column).\n",
          "| type | rate | Ultra | vs input (dB) | vs circuit (dB) | circuit vs input (dB) |", "|---|---|---|---|---|---|"]
    fmt = lambda v: " / ".join(f"{q:+.1f}" for q in v)  # noqa: E731
    worst = 0.0
    for t in TYPES:
        for fs in RATES:
            for u in (0, 1):
                r = res[f"{fs}_{t}_{u}"]
                worst = max(worst, max(abs(q) for q in r["vs_circuit"]))
                md.append(f"| {t} | {fs / 1000:g} kHz | {'on' if u else 'off'} | {fmt(r['vs_input'])} | "
                          f"{fmt(r['vs_circuit'])} | {fmt(r['circuit_vs_input'])} |")
    md.append("")
    md.append(f"Largest treble band difference from the circuit: {worst:.1f} dB.")
    return res, worst, "\n".join(md)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--drives", default="0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1.0")
    ap.add_argument("--render", default=os.path.join(ROOT, "build", "host", "duna-render"))
    ap.add_argument("--treble-only", action="store_true")
    ap.add_argument("--out", default=os.path.join(WORK, "plugin_check.json"))
    a = ap.parse_args()
    if a.treble_only:
        with tempfile.TemporaryDirectory() as tmp:
            res, worst, text = treble(a.render, a.jobs, tmp)
        print(text)
        return
    drives = [float(d) for d in a.drives.split(",")]
    jobs = [(fs, t, u, d) for fs in RATES for t in TYPES for u in (0, 1) for d in drives]
    with tempfile.TemporaryDirectory() as tmp:
        for fs in RATES:   # the input files, before the threads race for them
            x, _ = test_file(fs)
            wavfile.write(os.path.join(tmp, f"in_{fs}.wav"), fs, x)
        with ThreadPoolExecutor(a.jobs) as pool:
            got = list(pool.map(lambda j: measure(a.render, *j, tmp), jobs))
        tres, tworst, ttext = treble(a.render, a.jobs, tmp)
    res = {f"{fs}_{t}_{u}_{d}": v for (fs, t, u, d), v in zip(jobs, got)}
    md = ["Stage level (dB, output minus input) through `duna-render`, worst over drive " +
          f"{drives[0]}-{drives[-1]}, for the -18 dBFS 1 kHz sine / -18 dBFS-RMS pink noise; largest level "
          "difference from 48 kHz with Ultra Mode off at the same drive (sine / pink); largest gain step of the "
          "decaying tone between 50 ms windows.  `cd tools/drive_models && /usr/bin/python3 plugin_check.py`\n",
          "| type | rate | Ultra | stage sine | stage pink | vs 48 kHz sine | vs 48 kHz pink | gain step |",
          "|---|---|---|---|---|---|---|---|"]
    worst = {"stage": 0.0, "cross": 0.0, "cliff": 0.0}
    for t in TYPES:
        for fs in RATES:
            for u in (0, 1):
                s = [res[f"{fs}_{t}_{u}_{d}"] for d in drives]
                r = [res[f"48000_{t}_0_{d}"] for d in drives]
                ws = max(abs(v[0]) for v in s)
                wp = max(abs(v[1]) for v in s)
                xs = max(abs(v[0] - q[0]) for v, q in zip(s, r))
                xp = max(abs(v[1] - q[1]) for v, q in zip(s, r))
                wc = max(v[2] for v in s)
                worst["start"] = max(worst.get("start", 0.0), abs(s[0][0]), abs(s[0][1]))
                worst["thd_falls"] = worst.get("thd_falls", 0) + (not thd_rises([v[3] for v in s]))
                worst["stage"] = max(worst["stage"], ws, wp)
                worst["cross"] = max(worst["cross"], xs, xp)
                worst["cliff"] = max(worst["cliff"], wc)
                md.append(f"| {t} | {fs / 1000:g} kHz | {'on' if u else 'off'} | {ws:.2f} | {wp:.2f} | {xs:.2f} | "
                          f"{xp:.2f} | {wc:.2f} |")
    md.append("")
    md.append(f"Worst stage level {worst['stage']:.2f} dB (target {STAGE_DB} dB), at the lowest drive "
              f"{worst['start']:.2f} dB (target {START_DB} dB); THD does not rise with drive in "
              f"{worst['thd_falls']} of {len(TYPES) * len(RATES) * 2} rows; worst difference from 48 kHz "
              f"{worst['cross']:.2f} dB (target 0.3 dB), worst gain step {worst['cliff']:.2f} dB (target 1 dB).")
    md.append(drive_tables(res, drives))
    worst["treble"] = tworst
    text = "\n".join(md) + "\n\n" + ttext
    os.makedirs(os.path.dirname(a.out), exist_ok=True)
    with open(a.out, "w") as f:
        json.dump({"results": res, "treble": tres, "worst": worst, "markdown": text}, f)
    print(text)


if __name__ == "__main__":
    main()
