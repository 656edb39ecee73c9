"""Refits a model file's linear readout on its own, fixed recurrent states.

usage: python3 readout.py TYPE RATE --dir DIR --out DIR [--distill BASE.json]
       [--weights W ...] [--harmonics W ...] [--response W ...] [--start W ...]

The output is lin(h) + x, and h does not depend on lin, so every figure the
training steers by is a quadratic form of lin's 40 weights: the squared error
after the fixed high-pass, the power of each level probe, the power of each
treble band.  Those forms are gathered once (a few minutes at 192 kHz) and the
weights are then solved for in seconds, which gradient steps on the whole
network, each a fresh pass over long chunks, only approach slowly: a derived
family's error against its base fell to a third or less this way.

The harmonics of the level table's 1 kHz sine at each drive are quadratic
forms too (the output's spectrum is linear in the weights), so the solve can
hold the THD, H2 and H3 to the target's as well: without that term a refit
bought level with distortion at low drive.

For each combination of --weights (the level probes), --harmonics,
--response (the small-signal gain) and --start (the level probes at the
lowest drive, where the plug-in's loudness must start at the input's) the
readout is solved for the error plus those weights times the squared dB
differences (plus a small treble-band term), holding THD's rise with Drive
(RISE_WEIGHT); the candidates, and the unchanged file, are scored as the
training scores checkpoints (validation ESR, level check, treble bands) and
worse by the THD error on the scale THD_DB, the small-signal gain error on
RESPONSE_DB and the lowest drive's level error on START_DB; a candidate
whose THD strays further from the target's than HARM_SLACK_DB beyond the unchanged file's is
refused, and where any option's THD rises with Drive (RISE_MARGIN to spare)
so is every one whose THD does not; the best-scored stable one that adds no gain cliff is written, with
its bias settled, to --out.  --distill: the target is the base model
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
import calibrate as K         # noqa: E402
import data as D              # noqa: E402
import evaluate as E          # noqa: E402
import levels as LV           # noqa: E402
import metrics as MT          # noqa: E402
import net as N               # noqa: E402
import selection              # noqa: E402
import train as T             # noqa: E402
from config import RATE_FS, TYPES   # noqa: E402

TREBLE_WEIGHT = 0.01
# Harmonics this far below the fundamental count as silence: a symmetric
# curve's H2 sits near -100 dB and its dB error there means nothing.
HARM_FLOOR = 1e-6
HARM_SLACK_DB = 0.5
# The score's scale for the THD error: the report's tolerance.
THD_DB = 2.0
# A candidate's THD over the drives must rise as the plug-in's check asks,
# with this much to spare (the plug-in's own filters move it by about a percent).
RISE_MARGIN = 1.01
# The solve holds the rise as a one-sided penalty (per dB short, squared) with
# a little more room than selection asks, so that a solved option passes it:
# zero wherever THD already rises, so it costs the fit nothing there.
RISE_WEIGHT = 1.0
SOLVE_RISE_MARGIN = 1.02
# every drive of the level table: whether THD rises with Drive turns on a
# few tenths of a dB between neighbouring settings
HARM_DRIVES = tuple(LV.DRIVES)
# The small-signal response: the report's frequencies and level (at the
# model input) and a level Drive 0.1 gives a -18 dBFS tone; the report's
# tolerance as the score's scale.
RESPONSE_HZ = E.SMALL_SIGNAL_HZ
RESPONSE_LEVELS_DB = (E.SMALL_SIGNAL_DB, -38.0)
RESPONSE_DB = 0.5
# The score's scale for the level at the lowest drive: half the plug-in's
# tolerance there, the rest being the model's neighbours in the chain.
START_DB = 0.25
# The score's scale for the DC a steady signal shifts the output by, against
# the target's, over the target's RMS: the circuits' own asymmetric curves
# shift it by up to 0.4 of the RMS, and a readout that adds as much again
# thumps at every onset and stop behind the fixed high-pass.
DC_SCALE = 0.2


def lobe_powers(F, f, f0=1000.0, n=10):
    """Power in the main lobe (+-3 bins) of the fundamental, the second and
    third harmonic and all of harmonics 2..n, as forms over F's columns (F:
    bins x k spectrum of k signals) or, for a single spectrum, as powers."""
    sel = lambda m: F[m].conj().T @ F[m] if F.ndim == 2 else np.sum(np.abs(F[m]) ** 2)  # noqa: E731
    out = []
    for k in range(1, n + 1):
        if k * f0 >= f[-1]:
            break
        i = int(np.argmin(np.abs(f - k * f0)))
        m = np.zeros(len(f), bool)
        m[max(0, i - 3):i + 4] = True
        out.append(np.real(sel(m)))
    return out[0], out[1], out[2], sum(out[1:])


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

    def __init__(self, net, t, rate, reference, distilled, streams=4, quiet=2, probes=160, rise=K.THD_RISE,
                 response_levels=RESPONSE_LEVELS_DB):
        fss = RATE_FS[rate]
        self.rise = rise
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
        # the level table's own probes at its lowest drive (every even probe
        # cycles through the drives, sine then pink): where the plug-in's
        # loudness must start within half a dB of the input
        self.start = [i for i in range(0, pr.X.shape[0], 2) if (i // 2) % len(LV.DRIVES) == 0]
        Xp, h, covs, means = pr.X.numpy(), pr.n // 2, [], []
        rest = np.append(hidden(net, np.zeros((1, pr.n), np.float32))[0, -1], 0.0)
        for j in range(0, Xp.shape[0], 16):
            H = hidden(net, Xp[j:j + 16])
            for k in range(H.shape[0]):
                Z = np.concatenate([H[k, h:], Xp[j + k, h:, None]], 1).astype(np.float64)
                means.append(Z.mean(0) - rest)
                Z -= Z.mean(0)
                covs.append(Z.T @ Z / Z.shape[0])
        harm, harm_db = [], []
        for fs in sorted(set(fss)):
            x = np.asarray(LV.sine(fs, 0.2), np.float64)
            X1 = np.array([d * x for d in HARM_DRIVES])
            H = hidden(net, X1)
            Yr = reference(X1, fs)
            h = x.size // 2
            w = np.blackman(x.size - h)
            f = np.fft.rfftfreq(x.size - h, 1 / fs)
            for k in range(len(HARM_DRIVES)):
                Z = np.concatenate([H[k, h:], X1[k, h:, None]], 1).astype(np.float64)
                forms = lobe_powers(np.fft.rfft(Z * w[:, None], axis=0), f)
                p = lobe_powers(np.fft.rfft(np.asarray(Yr[k, h:], np.float64) * w), f)
                harm.append(np.stack(forms))
                harm_db.append([10 * np.log10(q + HARM_FLOOR * p[0] + 1e-30) - 10 * np.log10(p[0] + 1e-30)
                                for q in p[1:]])
        self.harm, self.harm_db = torch.tensor(np.array(harm)), torch.tensor(np.array(harm_db))
        resp, resp_db = [], []
        for fs in sorted(set(fss)):
            n = int(0.5 * fs)
            h = n // 2
            X1 = np.array([10 ** (lv / 20) * np.sin(2 * np.pi * f * np.arange(n) / fs)
                           for lv in response_levels for f in RESPONSE_HZ])
            H = hidden(net, X1)
            Yr = MT.dc_blocked(reference(X1, fs), [fs])
            for k in range(X1.shape[0]):
                f = RESPONSE_HZ[k % len(RESPONSE_HZ)]
                e = np.exp(-2j * np.pi * f * np.arange(h, n) / fs)
                Z = signal.lfilter(*MT.dc_block_ba(fs), np.concatenate([H[k], X1[k, :, None]], 1).astype(np.float64), axis=0)
                c = e @ Z[h:]
                resp.append(np.real(np.outer(c.conj(), c)))
                resp_db.append(20 * np.log10(abs(e @ Yr[k, h:]) + 1e-30))
        self.resp, self.resp_db = torch.tensor(np.array(resp)), torch.tensor(np.array(resp_db))
        self.A, self.c = torch.tensor(self.A), torch.tensor(self.c)
        self.bands, self.band_db = torch.tensor(np.array(bands)), torch.tensor(np.array(targets))
        self.covs, self.probe_db = torch.tensor(np.array(covs)), pr.ref.double()
        # the DC shift of each probe's output from rest, against the target's,
        # on the scale of the target's RMS (lin's bias holds the rest at zero)
        scale = 10 ** (pr.ref.double().numpy() / 20)
        self.dc_forms = torch.tensor(np.array(means) / scale[:, None])
        self.dc_ref = torch.tensor(pr.ref_dc / scale)

    def terms(self, w):
        v = torch.cat([w, torch.ones(1, dtype=w.dtype)])
        esr = (self.yy - 2 * v @ self.c + v @ self.A @ v) / self.yy
        level = 10 * torch.log10(torch.einsum("i,kij,j->k", v, self.covs, v) + 1e-20) - self.probe_db
        treble = 10 * torch.log10(torch.einsum("i,kij,j->k", v, self.bands, v) + 1e-30) - self.band_db
        return esr, level, treble

    def dc(self, w):
        """Each probe's DC shift minus the target's, over the target's RMS."""
        v = torch.cat([w, torch.ones(1, dtype=w.dtype)])
        return self.dc_forms @ v - self.dc_ref

    def start_level(self, w):
        """Level (dB) minus the target's at the lowest drive of the level table."""
        return self.terms(w)[1][self.start]

    def harmonics(self, w):
        """H2, H3 and THD (dB against the fundamental) minus the target's, per probe."""
        p = self.harmonic_powers(w)
        return 10 * torch.log10(p[:, 1:] + HARM_FLOOR * p[:, :1] + 1e-30) - 10 * torch.log10(p[:, :1] + 1e-30) - self.harm_db

    def harmonic_powers(self, w):
        v = torch.cat([w, torch.ones(1, dtype=w.dtype)])
        return torch.einsum("i,kfij,j->kf", v, self.harm, v)

    def thd_rises(self, w):
        """Whether the THD over the drives rises, with RISE_MARGIN, at the family's highest rate."""
        p = self.harmonic_powers(w.double())[-len(HARM_DRIVES):]
        thd = (p[:, 3] / p[:, 0]).sqrt().numpy()
        return K.thd_rises(thd, RISE_MARGIN)

    def rise_shortfall(self, w):
        """How far (dB) the THD over the drives falls short of rising with
        SOLVE_RISE_MARGIN to spare, per condition, at every rate of the family."""
        p = self.harmonic_powers(w).reshape(-1, len(HARM_DRIVES), self.harm.shape[1])
        thd_db = 10 * torch.log10(p[..., 3] / p[..., 0] + 1e-30)
        m = 20 * np.log10(SOLVE_RISE_MARGIN)
        short = [20 * np.log10(K.THD_SPAN) + m + thd_db[:, 0] - thd_db[:, -1]]
        for i in range(1, len(HARM_DRIVES)):
            short.append(20 * np.log10(self.rise) + m + thd_db[:, :i].max(1).values - thd_db[:, i])
        return torch.relu(torch.stack(short))

    def response(self, w):
        """Small-signal gain (dB) minus the target's, per frequency and level."""
        v = torch.cat([w, torch.ones(1, dtype=w.dtype)])
        return 10 * torch.log10(torch.einsum("i,kij,j->k", v, self.resp, v) + 1e-30) - self.resp_db

    def solve(self, w0, level_weight, harm_weight=0.0, response_weight=0.0, start_weight=0.0, dc_weight=0.0):
        w = w0.clone().double().requires_grad_(True)
        opt = torch.optim.LBFGS([w], max_iter=500, line_search_fn="strong_wolfe",
                                tolerance_grad=1e-12, tolerance_change=1e-14)

        def closure():
            opt.zero_grad()
            esr, level, treble = self.terms(w)
            loss = esr + level_weight * level.pow(2).mean() + TREBLE_WEIGHT * treble.pow(2).mean()
            if harm_weight:
                loss = loss + harm_weight * self.harmonics(w).pow(2).mean()
            if response_weight:
                loss = loss + response_weight * self.response(w).pow(2).mean()
            if start_weight:
                loss = loss + start_weight * self.start_level(w).pow(2).mean()
            if dc_weight:
                loss = loss + dc_weight * self.dc(w).pow(2).mean()
            loss = loss + RISE_WEIGHT * self.rise_shortfall(w).pow(2).sum()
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
    ap.add_argument("--weights", type=float, nargs="+", default=[0.01, 0.03, 0.1])
    ap.add_argument("--harmonics", type=float, nargs="+", default=[0.003, 0.01])
    ap.add_argument("--response", type=float, nargs="+", default=[0.0, 0.03, 0.1])
    ap.add_argument("--start", type=float, nargs="+", default=[0.0, 0.3],
                    help="weights of the lowest drive's level probes")
    ap.add_argument("--dc", type=float, nargs="+", default=[0.0, 10.0],
                    help="weights of the probes' DC shift against the target's")
    ap.add_argument("--rise", type=float, default=K.THD_RISE,
                    help="the solve holds THD at each drive above this times the highest below it "
                         "(1.0: never falling; selection still asks the plug-in's rule)")
    ap.add_argument("--response-levels", type=float, nargs="+", default=list(RESPONSE_LEVELS_DB),
                    help="levels (dBFS at the model input) of the response term's sines; louder ones hold "
                         "the balance of bass and middle where the curve bends")
    ap.add_argument("--streams", type=int, default=None, help="training streams (default 12 at 44.1/48 kHz, else 4)")
    ap.add_argument("--threads", type=int, default=2)
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    t0 = time.time()
    name = f"{a.type}_{a.rate}"
    fs = RATE_FS[a.rate][-1]
    net = N.load(os.path.join(a.dir, name + ".json"))
    reference = T.base_reference(a.distill) if a.distill else (lambda X, f: C.run(a.type, X, f))
    forms = Forms(net, a.type, a.rate, reference, bool(a.distill),
                  streams=a.streams or (12 if a.rate in ("44", "48") else 4), rise=a.rise,
                  response_levels=a.response_levels)
    validate = T.Validator(a.type, a.rate, reference=reference, distilled=bool(a.distill))
    w0 = net.lin.weight.detach()[0].double()
    options = [("unchanged", w0)] + [(f"level weight {lw} harmonics {hw} response {rw} start {sw} dc {dw}",
                                      forms.solve(w0, lw, hw, rw, sw, dw))
                                     for lw in a.weights for hw in a.harmonics for rw in a.response
                                     for sw in a.start for dw in a.dc]
    thd_limit = None
    scored = []
    for label, w in options:
        cand = with_readout(net, w)
        e, dl, tb = validate(cand)
        hd = forms.harmonics(w.double()).abs()
        thd = float(hd[:, 2].max())
        resp = float(forms.response(w.double()).abs().max())
        start = float(forms.start_level(w.double()).abs().max())
        dc = float(forms.dc(w.double()).abs().max())
        sc = T.score(e, dl, T.PHASE2_LEVEL_DB, tb, T.TREBLE_DB) * (
            1 + (thd / THD_DB) ** 2 + (resp / RESPONSE_DB) ** 2 + (start / START_DB) ** 2 + (dc / DC_SCALE) ** 2)
        thd_limit = thd + HARM_SLACK_DB if thd_limit is None else thd_limit
        print(f"{name} {label}: val ESR {e:.4f} level {dl:.2f} dB treble {tb:.2f} dB "
              f"THD {thd:.2f} dB H2/H3 {float(hd[:, :2].max()):.1f} dB response {resp:.2f} dB "
              f"lowest drive {start:.2f} dB DC {dc:.2f} score {sc:.4f}", flush=True)
        if thd > thd_limit:
            continue
        probe = copy.deepcopy(cand)
        N.settle_bias(probe, fs)
        scored.append((sc, label, probe, forms.thd_rises(w)))
    # where some option's THD rises with Drive, only those count
    eligible = [o for o in scored if o[3]] or scored
    # the checks are slow (a 5 s tone per drive setting): the file as it was,
    # then the others from the best score down until one adds no gain cliff
    kept = scored[0]
    stable, cliff = selection.checks(kept[2], fs)
    print(f"{name} unchanged: stable {stable} cliff {cliff:.2f} dB, THD rises {kept[3]}", flush=True)
    limit = max(1.0, cliff) if stable else 1.0
    best = kept if stable and any(o is kept for o in eligible) else None
    for o in sorted((o for o in eligible if o is not kept), key=lambda o: o[0]):
        if best is not None and o[0] >= best[0]:
            break
        stable, cliff = selection.checks(o[2], fs)
        print(f"{name} {o[1]}: stable {stable} cliff {cliff:.2f} dB", flush=True)
        if stable and cliff <= limit:
            best = o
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
