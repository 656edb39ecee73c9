"""One sound at every rate, on program material: the renderer's demo clip
through build/host/duna-render at 44.1, 96 and 192 kHz and with Ultra Mode at
48 kHz, each type at Drive 0.1 / 0.5 / 1.0, brought back to 48 kHz and
compared below 19 kHz with the 48 kHz render: level (dB) and ESR (%).

usage: python3 program_check.py [--types API,NEVE,TRI,PEN] [--jobs N] [--render PATH]
"""
import argparse
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
import numpy as np
from scipy.io import wavfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import metrics as MT          # noqa: E402
from config import ROOT, TYPES   # noqa: E402

DRIVES = (0.1, 0.5, 1.0)
SETTINGS = ((44100, 0), (96000, 0), (192000, 0), (48000, 1))


def read(path):
    """(rate, channels x samples) of a wav file."""
    fs, x = wavfile.read(path)
    scale = {np.dtype(np.int32): 2.0 ** 31, np.dtype(np.int16): 2.0 ** 15}.get(x.dtype, 1.0)
    return fs, x.T.astype(np.float64) / scale


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--types", default=",".join(TYPES))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--render", default=os.path.join(ROOT, "build", "host", "duna-render"))
    a = ap.parse_args()
    RENDER = a.render
    tmp = tempfile.mkdtemp()
    src = os.path.join(tmp, "src48000.wav")
    subprocess.run([RENDER, "--bypass", "--out", src], check=True, capture_output=True)
    fs0, clip = read(src)
    for rate in {r for r, _ in SETTINGS if r != fs0}:
        wavfile.write(os.path.join(tmp, f"src{rate}.wav"), rate, MT.from_48k(clip, rate).T.astype(np.float32))

    def render(job):
        rate, t, drive, ultra = job
        out = os.path.join(tmp, f"out_{rate}_{t}_{drive}_{ultra}.wav")
        subprocess.run([RENDER, "--in", os.path.join(tmp, f"src{rate}.wav"), "--out", out,
                        "--set", f"driveTypeKnob={TYPES.index(t)}", "--set", f"driveKnob={drive}",
                        "--set", f"ultraButton={ultra}"], check=True, capture_output=True)
        fs, y = read(out)
        os.remove(out)
        return MT.to_48k(y, fs)

    types = a.types.split(",")
    jobs = [(r, t, d, u) for t in types for d in DRIVES for r, u in ((fs0, 0),) + SETTINGS]
    with ThreadPoolExecutor(a.jobs) as ex:
        out = dict(zip(jobs, ex.map(render, jobs)))
    edge = 1000   # the resamplers' and the filter's start-up
    print("| type | drive | " + " | ".join(f"{r / 1000:g} kHz{' Ultra' if u else ''}" for r, u in SETTINGS) + " |")
    print("|---|---|" + "---|" * len(SETTINGS))
    for t in types:
        for d in DRIVES:
            ref = out[(fs0, t, d, 0)]
            cells = []
            for r, u in SETTINGS:
                y = out[(r, t, d, u)]
                n = min(y.shape[-1], ref.shape[-1])
                a_ = MT.band_19k(ref[:, edge:n - edge])
                b_ = MT.band_19k(y[:, edge:n - edge])
                level = 10 * np.log10(np.mean(b_ ** 2) / np.mean(a_ ** 2))
                esr = 100 * np.sum((a_ - b_) ** 2) / np.sum(a_ ** 2)
                cells.append(f"{level:+.2f} dB, {esr:.2f} %")
            print(f"| {t} | {d} | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
