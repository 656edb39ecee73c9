"""Exports trained models in the plug-in's model-file format.

usage: python3 export.py MODEL ... [--install]      (MODEL e.g. NEVE_48)
  Chooses each model's checkpoint (selection.py) and writes it to
  tools/work/candidates/MODEL.json; with --install to
  resources/models/MODEL.json instead, and for a 48 kHz model also its C++
  parity fixture tests/fixtures/drive/MODEL.json.
  --from RATE exports the checkpoints of another family's state under this
  name (a family that has no training of its own yet).
usage: python3 export.py --fixtures [TYPE ...]
  rewrites the parity fixtures from the files in resources/models.
"""
import argparse
import json
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import net as N                                  # noqa: E402
import selection                                  # noqa: E402
from config import FIXTURES_DIR, MODELS_DIR, TYPES, WORK  # noqa: E402

CANDIDATES = os.path.join(WORK, "candidates")


def fixture_input(fs=48000, n=2048, seed=4242):
    rng = np.random.default_rng(seed)
    t = np.arange(n) / fs
    x = 0.5 * np.sin(2 * np.pi * 1000 * t) * np.exp(-t / 0.02)            # -6 dBFS decaying
    x[600:1100] += 1.5 * np.sin(2 * np.pi * 110 * t[600:1100])              # hot bass burst
    x[1100:1500] += 0.05 * rng.standard_normal(400)                        # quiet noise
    x[1500:1700] += 0.9                                                    # DC step
    x[1700:] += 0.01 * np.sin(2 * np.pi * 3000 * t[1700:])                  # -40 dBFS tone
    return x.astype(np.float32)


def write_fixture(t):
    """Parity fixture for the C++ DriveModel (tests/fixtures/drive/README.md)."""
    net = N.load(os.path.join(MODELS_DIR, f"{t}_48.json"))   # the exported weights, exactly
    x = fixture_input()
    y = N.run_plugin_activations(net, x)       # the network as the plug-in defines it
    y_exact = N.run(net, x)                    # nn.LSTM with exact tanh / logistic
    d = {"type": t, "rate": 48, "model_file": f"resources/models/{t}_48.json",
         "tolerance": 1e-4, "num_samples": int(x.size),
         "max_abs_diff_output_vs_output_exact_activations": float(np.max(np.abs(y - y_exact))),
         "input": [float(v) for v in x], "output": [float(v) for v in y],
         "output_exact_activations": [float(v) for v in y_exact]}
    os.makedirs(FIXTURES_DIR, exist_ok=True)
    with open(os.path.join(FIXTURES_DIR, f"{t}_48.json"), "w") as f:
        f.write(json.dumps(d))
    return d["max_abs_diff_output_vs_output_exact_activations"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("models", nargs="*")
    ap.add_argument("--install", action="store_true")
    ap.add_argument("--fixtures", action="store_true")
    ap.add_argument("--no-checks", action="store_true",
                    help="export the best-scored checkpoint without the stability and gain-cliff checks")
    ap.add_argument("--from", dest="source", default=None,
                    help="rate family whose training state to export (e.g. 48: the base model's weights unchanged)")
    a = ap.parse_args()
    torch.set_num_threads(1)
    if a.fixtures:
        for t in a.models or TYPES:
            print("fixture", t, "max |plug-in activations - exact|", write_fixture(t))
        return
    for name in a.models:
        t, rate = name.split("_")
        net, info = selection.choose(t, rate, source=a.source, checks_on=not a.no_checks)
        out_dir = MODELS_DIR if a.install else CANDIDATES
        os.makedirs(out_dir, exist_ok=True)
        out = os.path.join(out_dir, f"{name}.json")
        N.export(net, out + ".tmp")
        os.replace(out + ".tmp", out)
        with open(os.path.join(CANDIDATES if not a.install else WORK, f"{name}.export.json"), "w") as f:
            json.dump(info, f)
        print("exported", out, info)
        if a.install and rate == "48":
            print("fixture", t, write_fixture(t))


if __name__ == "__main__":
    main()
