"""A float32 numpy re-implementation of the plug-in's C++ network step
(fastTanh / fastSigmoid polynomials with the +-1000 argument clamp, gate
storage order, bias sums), used to check that the parity fixtures are within
1e-4 of what the C++ DriveModel will compute.

usage: python3 cpp_sim.py [TYPE ...]   (checks tests/fixtures/drive/TYPE_48.json)
"""
import json
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
f32 = np.float32
C1, C2, C3 = f32(0.16676994), f32(0.008181999), f32(0.00024315329)
D1, D2, D3 = f32(0.020850368), f32(0.0002551745), f32(1.9080537e-6)


def fast_tanh(x):
    x = np.clip(x, f32(-1000), f32(1000)).astype(f32)
    x2 = x * x
    q = x * (f32(1) + x2 * (C1 + x2 * (C2 + x2 * C3)))
    s = q * q + f32(1)
    return (q / np.sqrt(s)).astype(f32)


def fast_sigmoid(x):
    x = np.clip(x, f32(-1000), f32(1000)).astype(f32)
    x2 = x * x
    p = x * (f32(0.5) + x2 * (D1 + x2 * (D2 + x2 * D3)))
    s = p * p + f32(1)
    return (f32(0.5) + f32(0.5) * p / np.sqrt(s)).astype(f32)


def run(model_path, x):
    sd = json.load(open(model_path))["state_dict"]
    Wi = np.array(sd["rec.weight_ih_l0"], f32)[:, 0]
    Wh = np.array(sd["rec.weight_hh_l0"], f32)
    b = (np.array(sd["rec.bias_ih_l0"], f32) + np.array(sd["rec.bias_hh_l0"], f32)).astype(f32)
    lw = np.array(sd["lin.weight"], f32)[0]
    lb = f32(sd["lin.bias"][0])
    H = 40
    h = np.zeros(H, f32)
    c = np.zeros(H, f32)
    y = np.zeros(len(x), f32)
    for n, xv in enumerate(np.asarray(x, f32)):
        z = (Wh @ h + b + Wi * xv).astype(f32)
        i, f, g, o = z[:H], z[H:2 * H], z[2 * H:3 * H], z[3 * H:]
        c = (fast_tanh(g) * fast_sigmoid(i) + fast_sigmoid(f) * c).astype(f32)
        h = (fast_tanh(c) * fast_sigmoid(o)).astype(f32)
        y[n] = f32(lw @ h + lb) + xv
    return y


if __name__ == "__main__":
    for t in sys.argv[1:] or ["API", "NEVE", "TRI", "PEN"]:
        p = os.path.join(ROOT, "tests", "fixtures", "drive", f"{t}_48.json")
        if not os.path.exists(p):
            print(t, "no fixture")
            continue
        fx = json.load(open(p))
        y = run(os.path.join(ROOT, fx["model_file"]), fx["input"])
        d = np.max(np.abs(y - np.array(fx["output"], f32)))
        print(f"{t}: max |C++-style - torch| = {d:.3g} ({'ok' if d <= 1e-4 else 'OVER 1e-4'})")
