"""What a trained network does against its circuit, in the two measures that
showed why the second generation failed:

  - the slowest forget-gate time constant on program material: per unit the
    median forget gate f over the held-out streams, tau = -1 / ln f samples
    (the network's longest memory);
  - the gain against the level: a 1 kHz sine at -60 .. 0 dBFS at the model
    input, the gain of its fundamental (dB) and its THD, network against
    circuit.

usage: python3 diagnose.py MODEL.json|STATE.npz ...   (a state: its best checkpoint)
"""
import argparse
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import circuits as C          # noqa: E402
import data as D              # noqa: E402
import metrics as MT          # noqa: E402
import net as N               # noqa: E402
import statefile as S         # noqa: E402
from config import RATE_FS    # noqa: E402

LEVELS_DB = [-60, -50, -40, -35, -30, -25, -20, -15, -10, -5, 0]


def load(p):
    if p.endswith(".npz"):
        w, _, meta, cands, _ = S.load(p)
        net = S.net_of(cands[0][2] if cands else w, meta).folded()
        return net, meta["type"], meta["rate"]
    t, rate = os.path.basename(p)[:-5].split("_")
    return N.load(p), t, rate


@torch.no_grad()
def slowest_forget(net, X):
    H = net.rec.hidden_size
    x = torch.from_numpy(np.asarray(X[:, :96000], np.float32))[..., None]
    h, _ = net.rec(x)
    # the forget gate from the state of the step before
    hp = torch.cat([torch.zeros_like(h[:, :1]), h[:, :-1]], 1)
    z = x @ net.rec.weight_ih_l0.T + hp @ net.rec.weight_hh_l0.T + net.rec.bias_ih_l0 + net.rec.bias_hh_l0
    f = torch.sigmoid(z[..., H:2 * H]).reshape(-1, H).median(0).values.numpy().astype(np.float64)
    tau = -1.0 / np.log(np.clip(f, 1e-9, 1 - 1e-12))
    return float(np.max(tau)), float(np.median(f))


def gain_curve(run, fs):
    out = []
    for L in LEVELS_DB:
        x = 10 ** (L / 20) * np.sin(2 * np.pi * 1000 * np.arange(int(0.5 * fs)) / fs)
        y = MT.dc_blocked(run(x[None]), [fs])[0]
        h = len(x) // 2
        g = MT.tone_gain_track(x[None, h:], y[None, h:], fs, window=0.2)[0, 0]
        out.append((g, MT.harmonics(y, fs)["thd_pct"]))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("models", nargs="+")
    a = ap.parse_args()
    torch.set_num_threads(1)
    for p in a.models:
        net, t, rate = load(p)
        fs = RATE_FS[rate][-1]
        N.settle_bias(net, fs)
        Xt, _, _ = D.dataset(t, rate, "test")
        tau, fmed = slowest_forget(net, Xt)
        m = gain_curve(lambda X: N.run(net, X).astype(np.float64), fs)
        c = gain_curve(lambda X: C.run(t, X, fs), fs)
        print(f"{os.path.basename(p)}: slowest forget time constant {tau:.1f} samples, median forget gate {fmed:.2f}")
        print("  level dBFS   " + " ".join(f"{L:>7d}" for L in LEVELS_DB))
        print("  gain net     " + " ".join(f"{g:7.2f}" for g, _ in m))
        print("  gain circuit " + " ".join(f"{g:7.2f}" for g, _ in c))
        print("  THD net %    " + " ".join(f"{q:7.2f}" for _, q in m))
        print("  THD circ. %  " + " ".join(f"{q:7.2f}" for _, q in c), flush=True)


if __name__ == "__main__":
    main()
