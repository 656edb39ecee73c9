"""Training, validation and held-out sets: program material (material.py)
and the reference circuit's answer to it, per drive type and rate family,
cached in tools/work/ under a tag of the circuit and material sources."""
import hashlib
import os

import numpy as np
from scipy import ndimage

import circuits as C
import material as M
from config import HERE, RATE_FS, RATE_IDX, WORK
from metrics import dc_blocked

DATA_TAG = hashlib.sha256(b"".join(open(os.path.join(HERE, f), "rb").read()
                                   for f in ("circuits.py", "material.py", "config.py",
                                             "../../facts/drive.json"))).hexdigest()[:8]

# Seeds per set kind; the rate family's index is added.
SEEDS = {"train": 1000, "val": 5000, "test": 7000, "quiet": 9000}


def level_weights(X, Yb, fs, seconds=0.02, floor=1e-5):
    """Per-sample weights of the level-balanced loss: 1 / (local power of the
    high-passed target + a tenth of the input's + floor), over about 20 ms,
    so quiet passages count as much as loud ones without a few near-silent
    chunks steering the whole gradient."""
    n = max(1, int(seconds * fs))
    p = ndimage.uniform_filter1d(np.asarray(Yb, np.float64) ** 2, size=n, axis=1, mode="nearest")
    p += 0.1 * ndimage.uniform_filter1d(np.asarray(X, np.float64) ** 2, size=n, axis=1, mode="nearest")
    return (1.0 / (p + floor)).astype(np.float32)


def make_set(t, rate, kind, n_streams, n_samples):
    """X (input), Yb (circuit output after the plug-in's fixed high-pass) and
    W (level weights), float32, streams alternating over the family's rates."""
    fss = RATE_FS[rate]
    X = np.zeros((n_streams, n_samples), np.float32)
    Y = np.zeros_like(X)
    rng = np.random.default_rng(SEEDS[kind] + RATE_IDX[rate])
    for i in range(n_streams):
        fs = fss[i % len(fss)]
        scale = min(1.0, max(0.4, 48000 / fs))
        if kind == "quiet":
            X[i] = M.quiet_stream(n_samples, fs, rng)[0]
        else:
            X[i] = M.stream(n_samples, fs, rng, (0.15 * scale, 1.0 * scale))[0]
    for fs in fss:
        idx = [j for j in range(n_streams) if fss[j % len(fss)] == fs]
        for i in range(0, len(idx), 8):
            part = idx[i:i + 8]
            Y[part] = C.run(t, X[part].astype(np.float64), fs)
    Yb = dc_blocked(Y, fss).astype(np.float32)
    W = level_weights(X, Yb, fss[0])
    return X, Yb, W


def get_set(t, rate, kind, n_streams, n_samples):
    os.makedirs(WORK, exist_ok=True)
    p = os.path.join(WORK, f"data_{t}_{rate}_{kind}_{n_streams}x{n_samples}_{DATA_TAG}.npz")
    if os.path.exists(p):
        d = np.load(p)
        return d["X"], d["Y"], d["W"]
    X, Y, W = make_set(t, rate, kind, n_streams, n_samples)
    np.savez(p + ".tmp.npz", X=X, Y=Y, W=W)
    os.replace(p + ".tmp.npz", p)
    return X, Y, W


# Sizes of the sets per rate family: (streams, samples); the held-out set is
# what REPORT.md's ESR is measured on.
# The base models (48 kHz) train longest and on most data; the other
# families are derived from them by short fine-tuning and need less.
def sizes(rate, kind):
    k = 1 if rate in ("44", "48") else (2 if rate in ("88", "96") else 4)
    if rate == "48":
        return {"train": (64, 240000), "quiet": (16, 240000), "val": (8, 96000), "test": (16, 240000)}[kind]
    return {"train": (16, 240000 * k), "quiet": (8, 240000 * k), "val": (4, 96000 * k), "test": (8, 240000 * k)}[kind]


def dataset(t, rate, kind):
    return get_set(t, rate, kind, *sizes(rate, kind))


if __name__ == "__main__":
    # makes (caches) every set of the given models ahead of training: python3 data.py NEVE_96 ...
    import sys
    for name in sys.argv[1:]:
        t, rate = name.split("_")
        for kind in ("train", "quiet", "val", "test"):
            dataset(t, rate, kind)
        print("data ready", name, flush=True)
