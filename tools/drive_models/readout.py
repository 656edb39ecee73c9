"""Refits a model file's linear readout on its own, fixed recurrent states.

usage: python3 readout.py TYPE RATE --dir DIR --out DIR [--distill BASE.json] [--weights W ...]

The output is lin(h) + x, and h does not depend on lin, so every figure the
training steers by is a quadratic form of lin's 40 weights: the squared error
after the fixed high-pass, the power of each level probe, the power of each
treble band.  Those forms are gathered once (a few minutes at 192 kHz) and the
weights are then solved for in seconds, which gradient steps on the whole
network, each a fresh pass over long chunks, only approach slowly: a derived
family's error against its base fell to a third or less this way.

For each level-term weight in --weights the readout is solved for the error
plus that weight times the probes' squared dB difference (plus a small
treble-band term); the candidates, and the unchanged file, are scored as the
training scores checkpoints (validation ESR, level check, treble bands) and
the best-scored stable one that adds no gain cliff is written,
with its bias settled, to --out.  --distill: the target is the base model
brought to this rate (as in train.py --distill) instead of the circuit.
"""
import argparse
import copy
import os
import sys
import time

import numpy as np
import torch
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import circuits as C          # noqa: E402
import data as D              # noqa: E402
import metrics as MT          # noqa: E402
import net as N               # noqa: E402
import selection              # noqa: E402
import train as T             # noqa: E402
from config import RATE_FS, TYPES   # noqa: E402

TREBLE_WEIGHT = 0.01


@torch.no_grad()
def hidden(net, X, chunk=1 << 15):
    """The recurrent states (batch, n, hidden) for X (batch, n) from rest."""
    X = np.asarray(X, np.float32)
    out = np.empty(X.shape + (net.lin.in_features,), np.float32)
    state = None
    for i in range(0, X.shape[1], chunk):
        h, state = net.rec(net.in_scale * torch.from_numpy(np.ascontiguousarray(X[:, i:i + chunk]))[..., None], state)
        out[:, i:i + chunk] = h.numpy()
    return out


class Forms:
    """Quadratic forms in v = [lin weights, 1] (the 1 carries the skip path;
    lin's bias drops out behind the high-pass and the probes' variance)."""

    def __init__(self, net, t, rate, reference, distilled, streams=4, quiet=2, probes=160):
        fss = RATE_FS[rate]
        X, Y, _ = D.dataset(t, rate, "train")
        Xq, Yq, _ = D.dataset(t, rate, "quiet")
        X, Xq = X[:streams], Xq[:quiet]
        if distilled:
            Y, Yq = T.answer(reference, X, fss), T.answer(reference, Xq, fss)
        X, Y = np.concatenate([X, Xq]), np.concatenate([Y[:streams], Yq[:quiet]])
        rates = [fss[i % len(fss)] for i in range(streams)] + [fss[i % len(fss)] for i in range(quiet)]
        dim = net.lin.in_features + 1
        self.A, self.c, self.yy = np.zeros((dim, dim)), np.zeros(dim), 0.0
        bands, targets = [], []
        for i in range(X.shape[0]):
            Z = np.concatenate([hidden(net, X[i:i + 1])[0], X[i][:, None]], 1).astype(np.float64)
            Z = signal.lfilter(*MT.dc_block_ba(rates[i]), Z, axis=0)
            y = Y[i].astype(np.float64)
            self.A += Z.T @ Z
            self.c += Z.T @ y
            self.yy += y @ y
            if np.mean(y ** 2) <= 1e-10:
                continue
            F, FY = np.fft.rfft(Z, axis=0), np.fft.rfft(y)
            f = np.fft.rfftfreq(len(y), 1 / rates[i])
            for lo, hi in MT.TREBLE_BANDS:
                m = (f >= lo) & (f < min(hi, 0.45 * rates[i]))
                bands.append((F[m].conj().T @ F[m]).real)
                targets.append(10 * np.log10(np.sum(np.abs(FY[m]) ** 2) + 1e-30))
            del F
        pr = T.LevelProbes(t, fss, n=probes, seed=7, reference=reference)
        Xp, h, covs = pr.X.numpy(), pr.n // 2, []
        for j in range(0, Xp.shape[0], 16):
            H = hidden(net, Xp[j:j + 16])
            for k in range(H.shape[0]):
                Z = np.concatenate([H[k, h:], Xp[j + k, h:, None]], 1).astype(np.float64)
                Z -= Z.mean(0)
                covs.append(Z.T @ Z / Z.shape[0])
        self.A, self.c = torch.tensor(self.A), torch.tensor(self.c)
        self.bands, self.band_db = torch.tensor(np.array(bands)), torch.tensor(np.array(targets))
        self.covs, self.probe_db = torch.tensor(np.array(covs)), pr.ref.double()

    def terms(self, w):
        v = torch.cat([w, torch.ones(1, dtype=w.dtype)])
        esr = (self.yy - 2 * v @ self.c + v @ self.A @ v) / self.yy
        level = 10 * torch.log10(torch.einsum("i,kij,j->k", v, self.covs, v) + 1e-20) - self.probe_db
        treble = 10 * torch.log10(torch.einsum("i,kij,j->k", v, self.bands, v) + 1e-30) - self.band_db
        return esr, level, treble

    def solve(self, w0, level_weight):
        w = w0.clone().double().requires_grad_(True)
        opt = torch.optim.LBFGS([w], max_iter=500, line_search_fn="strong_wolfe",
                                tolerance_grad=1e-12, tolerance_change=1e-14)

        def closure():
            opt.zero_grad()
            esr, level, treble = self.terms(w)
            loss = esr + level_weight * level.pow(2).mean() + TREBLE_WEIGHT * treble.pow(2).mean()
            loss.backward()
            return loss
        for _ in range(3):
            opt.step(closure)
        return w.detach()


def with_readout(net, w):
    out = copy.deepcopy(net)
    with torch.no_grad():
        out.lin.weight[0] = w.float()
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("type", choices=TYPES)
    ap.add_argument("rate", choices=list(RATE_FS))
    ap.add_argument("--dir", required=True, help="holds TYPE_RATE.json")
    ap.add_argument("--out", required=True, help="where the chosen file is written")
    ap.add_argument("--distill", default=None, metavar="BASE.json")
    ap.add_argument("--weights", type=float, nargs="+", default=[0.0, 0.01, 0.02, 0.05, 0.1])
    ap.add_argument("--streams", type=int, default=None, help="training streams (default 12 at 44.1/48 kHz, else 4)")
    ap.add_argument("--threads", type=int, default=2)
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    t0 = time.time()
    name = f"{a.type}_{a.rate}"
    fs = RATE_FS[a.rate][-1]
    net = N.load(os.path.join(a.dir, name + ".json"))
    reference = T.base_reference(a.distill) if a.distill else (lambda X, f: C.run(a.type, X, f))
    forms = Forms(net, a.type, a.rate, reference, bool(a.distill), streams=a.streams or (12 if a.rate in ("44", "48") else 4))
    validate = T.Validator(a.type, a.rate, reference=reference, distilled=bool(a.distill))
    w0 = net.lin.weight.detach()[0].double()
    options = [("unchanged", net)] + [(f"level weight {lw}", with_readout(net, forms.solve(w0, lw)))
                                      for lw in a.weights]
    scored = []
    for label, cand in options:
        e, dl, tb = validate(cand)
        sc = T.score(e, dl, T.PHASE2_LEVEL_DB, tb, T.TREBLE_DB)
        print(f"{name} {label}: val ESR {e:.4f} level {dl:.2f} dB treble {tb:.2f} dB score {sc:.4f}", flush=True)
        probe = copy.deepcopy(cand)
        N.settle_bias(probe, fs)
        scored.append((sc, label, probe))
    # the checks are slow (a 5 s tone per drive setting): the file as it was,
    # then the others from the best score down until one adds no gain cliff
    _, _, kept = scored[0]
    stable, cliff = selection.checks(kept, fs)
    print(f"{name} unchanged: stable {stable} cliff {cliff:.2f} dB", flush=True)
    limit = max(1.0, cliff) if stable else 1.0
    best = scored[0] if stable else None
    for sc, label, probe in sorted(scored[1:], key=lambda s: s[0]):
        if best is not None and sc >= best[0]:
            break
        stable, cliff = selection.checks(probe, fs)
        print(f"{name} {label}: stable {stable} cliff {cliff:.2f} dB", flush=True)
        if stable and cliff <= limit:
            best = (sc, label, probe)
            break
    if best is None:
        raise SystemExit(f"{name}: no stable option")
    os.makedirs(a.out, exist_ok=True)
    out = os.path.join(a.out, name + ".json")
    N.export(best[2], out + ".tmp")
    os.replace(out + ".tmp", out)
    print(f"{name}: wrote {out} ({best[1]}) in {time.time() - t0:.0f} s", flush=True)


if __name__ == "__main__":
    main()
