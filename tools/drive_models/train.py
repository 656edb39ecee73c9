"""Trains one drive model (one type, one rate family), resumably.

usage: python3 train.py TYPE RATE --minutes M [--init SOURCE] [--phase 1|2] [--lr LR] [--fresh]

  TYPE: API NEVE TRI PEN; RATE: 44 48 88 96 192 (192: data at 176.4 and 192 kHz).
  The run continues from state/TYPE_RATE.npz when it exists (weights,
  optimiser moments, learning rate, step count, best checkpoints) and saves it
  at every validation, so stopping a run at any moment loses at most one
  validation interval.  Without a state file it starts from SOURCE: a model
  file (.json), a state file (.npz: its best checkpoint; e.g.
  state/NEVE_48.npz to derive NEVE_96 from the base model) or nothing (random
  weights).
  Phase 1 trains on the error-to-signal ratio after the plug-in's fixed 7 Hz
  high-pass (with a first-order pre-emphasis, --pre-emphasis) and on the
  level of the treble bands (--band-loss); phase 2 adds the level term (short
  steady probes, squared dB difference to the circuit).  Checkpoints are
  scored on the validation ESR, the level check and the treble bands' level
  (export.py chooses among them).
Writes nothing but the state file and a log line per validation.
"""
import argparse
import copy
import json
import math
import os
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import circuits as C          # noqa: E402
import data as D              # noqa: E402
import levels as LV           # noqa: E402
import metrics as MT          # noqa: E402
import net as N               # noqa: E402
import statefile as S         # noqa: E402
from config import RATE_FS, RATE_IDX, TYPES   # noqa: E402


def log(*a):
    print(time.strftime("%H:%M:%S"), *a, flush=True)


class ChunkHighPass:
    """The fixed high-pass applied to the model output chunk by chunk: the
    response to the chunk is an FFT convolution (differentiable), the
    response to the filter state left by earlier samples is added from the
    detached past."""

    def __init__(self, fs, n):
        from scipy.signal import lfilter
        self.b, self.a = MT.dc_block_ba(fs)
        imp = np.zeros(n)
        imp[0] = 1.0
        self.n = n
        self.H = torch.fft.rfft(torch.from_numpy(lfilter(self.b, self.a, imp).astype(np.float32)), 2 * n)
        self.R = torch.from_numpy(np.stack([lfilter(self.b, self.a, np.zeros(n), zi=zi)[0]
                                            for zi in ([1.0, 0.0], [0.0, 1.0])]).astype(np.float32))

    def warm(self, y):
        """Filter state after y (batch, m) from rest."""
        from scipy.signal import lfilter
        _, z = lfilter(self.b, self.a, y.astype(np.float64), axis=1, zi=np.zeros((y.shape[0], 2)))
        return z

    def __call__(self, y, z):
        from scipy.signal import lfilter
        out = torch.fft.irfft(torch.fft.rfft(y, 2 * self.n) * self.H, 2 * self.n)[:, :self.n]
        out = out + torch.from_numpy(z.astype(np.float32)) @ self.R
        _, z = lfilter(self.b, self.a, y.detach().numpy().astype(np.float64), axis=1, zi=z)
        return out, z


def emphasis_coefficient(corner_hz, fs):
    """a of the pre-emphasis 1 - a z^-1 whose zero sits at corner_hz at every
    rate (0: no pre-emphasis)."""
    return math.exp(-2 * math.pi * corner_hz / fs) if corner_hz > 0 else 0.0


def emphasised(y, a):
    """y (batch, n) through 1 - a z^-1 (the first sample is dropped)."""
    return y[:, 1:] - a * y[:, :-1] if a else y


class BandLevels:
    """Level (dB) of each treble band of a chunk, per segment, from a
    short-time spectrum (frames of about 11 ms at every rate).  Blind to
    phase: it holds the treble's level where the waveform up there is beyond
    the network, which a waveform loss answers by shrinking it."""

    def __init__(self, fs, bands=MT.TREBLE_BANDS, floor_db=None):
        self.n_fft = 512 * max(1, round(fs / 48000))
        self.win = torch.hann_window(self.n_fft)
        f = np.fft.rfftfreq(self.n_fft, 1 / fs)
        self.masks = torch.from_numpy(np.stack([(f >= lo) & (f < min(hi, 0.45 * fs))
                                                for lo, hi in bands]).astype(np.float32))
        # A band's power per frame for white noise at floor_db (dBFS RMS) over
        # the whole spectrum: bands quieter than that count little, whatever
        # the chunk's own level (near-silent chunks otherwise carry the term).
        self.abs_floor = (None if floor_db is None else
                          10 ** (floor_db / 10) * 0.375 * self.n_fft * self.masks.sum(1))

    def frames(self, y):
        return 1 + (y.shape[-1] - self.n_fft) // (self.n_fft // 4)

    def power(self, y):
        S = torch.stft(y, self.n_fft, self.n_fft // 4, window=self.win, center=False, return_complex=True)
        P = (S.real ** 2 + S.imag ** 2).sum(-1)
        return P @ self.masks.T, P.sum(-1)

    def loss(self, yh, y, floor=1e-4):
        """Mean squared dB difference; a band far below the chunk's whole
        level (floor) counts little, so near-silent bands add no noise."""
        ph, _ = self.power(yh)
        p, total = self.power(y)
        eps = floor * total[:, None] + 1e-12
        if self.abs_floor is not None:
            eps = eps + self.abs_floor[None, :] * self.frames(y)
        return ((10 * torch.log10(ph + eps) - 10 * torch.log10(p + eps)) ** 2).mean()


class LevelProbes:
    """Steady probes from the zero state with the circuit's output level over
    their second half: half of them the level table's own signals (a 1 kHz
    sine at -18 dBFS peak and pink noise at -18 dBFS RMS, times each drive
    setting), half a sine of 100 Hz to 5 kHz or pink noise at -42 to -10 dBFS
    RMS.  The level term of phase 2 holds the model's gain curve to the
    circuit's, which program material holds only loosely.  The probes last
    0.17 s, so that the slowest detector has settled in their second half."""

    def __init__(self, t, fss, n=256, seed=0, reference=None):
        reference = reference or (lambda X, fs: C.run(t, X, fs))
        self.n = int(0.17 * fss[-1]) // 1024 * 1024
        rng = np.random.default_rng(seed)
        X = np.zeros((n, self.n))
        fs_of = []
        for i in range(n):
            fs = fss[i % len(fss)]
            fs_of.append(fs)
            if i % 2 == 0:
                d = LV.DRIVES[(i // 2) % len(LV.DRIVES)]
                if (i // 2) % (2 * len(LV.DRIVES)) < len(LV.DRIVES):
                    X[i] = d * LV.sine(fs, self.n / fs)[:self.n]
                else:
                    X[i] = d * LV.pink(fs, self.n / fs, seed=int(rng.integers(1 << 30)))[:self.n]
                continue
            lvl = 10 ** (rng.uniform(-42, -10) / 20)
            if rng.random() < 0.5:
                f = 10 ** rng.uniform(np.log10(100.0), np.log10(5000))
                x = np.sin(2 * np.pi * f * np.arange(self.n) / fs + rng.random() * 6.28)
            else:
                x = LV.pink(fs, self.n / fs, seed=int(rng.integers(1 << 30)))[:self.n]
            X[i] = x / np.sqrt(np.mean(x ** 2)) * lvl
        Y = np.zeros_like(X)
        for fs in sorted(set(fss)):
            idx = [i for i in range(n) if fs_of[i] == fs]
            Y[idx] = reference(X[idx], fs)
        self.X = torch.from_numpy(X.astype(np.float32))
        h = self.n // 2
        self.ref = torch.from_numpy((10 * np.log10(np.var(Y[:, h:], axis=1) + 1e-20)).astype(np.float32))
        # the DC each probe moves the output by from its rest (a curve's
        # asymmetry): the fixed high-pass turns a change of it into a thump
        rest = {fs: reference(np.zeros((1, self.n)), fs)[0, -1] for fs in sorted(set(fss))}
        self.ref_dc = Y[:, h:].mean(1) - np.array([rest[fs] for fs in fs_of])

    def loss(self, net, sel):
        yh, _ = net(self.X[sel][..., None])
        h = self.n // 2
        db = 10 * torch.log10(yh[:, h:, 0].var(dim=1) + 1e-20)
        return ((db - self.ref[sel]) ** 2).mean()


class Validator:
    """Validation ESR (after the fixed high-pass), the level check (model
    against circuit over the level table's drives, a sine and another pink
    noise than the report's) and the treble bands' level on the validation
    material."""

    def __init__(self, t, rate, reference=None, distilled=False, per_segment=False):
        reference = reference or (lambda X, fs: C.run(t, X, fs))
        self.per_segment = per_segment
        self.fss = RATE_FS[rate]
        self.fs = self.fss[-1]
        self.Xv, self.Yv, _ = D.dataset(t, rate, "val")
        if distilled:
            self.Yv = answer(reference, self.Xv, self.fss)
        self.signals = (LV.sine(self.fs, 0.2), LV.pink(self.fs, 0.5, seed=4321))
        self.ref = LV.stage_levels(lambda X: reference(X, self.fs), lambda d: 0.0, self.fs, signals=self.signals)

    def __call__(self, net):
        yv = MT.dc_blocked(N.run(net, self.Xv), self.fss)
        e = MT.segment_esr(self.Yv, yv, self.fss) if self.per_segment else MT.esr(self.Yv, yv)
        tb = MT.treble_error(self.Yv, yv, self.fss)
        probe = copy.deepcopy(net)
        N.settle_bias(probe, self.fs)
        got = LV.stage_levels(lambda X: N.run(probe, X).astype(np.float64), lambda d: 0.0, self.fs,
                              signals=self.signals)
        dl = float(max(np.max(np.abs(g - r)) for g, r in zip(got, self.ref)))
        return e, dl, tb


def base_reference(path):
    """The answer of a family's 48 kHz base model (a model file) as a function
    of (X, fs): X brought to 48 kHz, through the base model, brought back.  A
    derived family learns this instead of the circuit, so that it sounds like
    its base at every rate (and in Ultra Mode) rather than like its own
    approximation of the circuit."""
    base = N.load(path)
    N.settle_bias(base, 48000)

    def run(X, fs):
        X = np.asarray(X, np.float64)
        y48 = N.run(base, MT.to_48k(X, fs)).astype(np.float64)
        y = MT.from_48k(y48, fs)
        out = np.zeros(X.shape)
        n = min(X.shape[-1], y.shape[-1])
        out[..., :n] = y[..., :n]
        return out
    return run


def answer(reference, X, fss):
    """reference's answer to X (streams alternating over fss) after the fixed high-pass, float32."""
    Y = np.zeros(X.shape)
    for fs in sorted(set(fss)):
        idx = [i for i in range(X.shape[0]) if fss[i % len(fss)] == fs]
        for j in range(0, len(idx), 8):
            part = idx[j:j + 8]
            Y[part] = reference(X[part], fs)
    return MT.dc_blocked(Y, fss).astype(np.float32)


# Scales of the checkpoint score in phase 2: the level difference and the
# treble bands' level error that count as much as the ESR itself.
PHASE2_LEVEL_DB = 0.3
TREBLE_DB = 0.3


def score(esr, dl, level_db, tb, treble_db):
    """Lower is better: the validation ESR, worse by the level difference on
    the scale level_db and by the treble bands' level error on treble_db."""
    return esr * (1 + (dl / level_db) ** 2 + (tb / treble_db) ** 2)


def init_weights(net, source):
    """Starts net from a state file's best checkpoint or a model file; both
    come with the input scale folded in, so it is taken out again."""
    if not source:
        return "scratch"
    sd = S.best_weights(source) if source.endswith(".npz") else N.load(source).state_dict()
    sd["rec.weight_ih_l0"] = sd["rec.weight_ih_l0"] / net.in_scale
    net.load_state_dict(sd)
    return os.path.basename(source)


def segment_esr(yh, y, floor):
    """Mean over the batch of each segment's error-to-signal ratio, the
    signal's energy floored at floor (mean power): a quiet segment counts as
    much as a loud one, a silent one by its absolute error."""
    n = y.shape[-1]
    return (((yh - y) ** 2).sum(-1) / ((y * y).sum(-1) + floor * n)).mean()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("type", choices=TYPES)
    ap.add_argument("rate", choices=list(RATE_FS))
    ap.add_argument("--minutes", type=float, required=True)
    ap.add_argument("--init", default=None)
    ap.add_argument("--fresh", action="store_true", help="ignore an existing state file")
    ap.add_argument("--state", default=None, metavar="FILE.npz",
                    help="the state file (default state/TYPE_RATE.npz); e.g. for a trial beside the real run")
    ap.add_argument("--distill", default=None, metavar="BASE.json",
                    help="learn the base model's answer (brought to this rate) instead of the circuit's")
    ap.add_argument("--phase", type=int, choices=[1, 2], default=None)
    ap.add_argument("--lr", type=float, default=None)
    ap.add_argument("--recipe", choices=["segment", "mixed"], default="segment",
                    help="segment: per-segment ESR with an absolute floor, silent segments, input scale "
                         "(the default); mixed: the second generation's energy ESR plus level-balanced ESR")
    ap.add_argument("--batch", type=int, default=None, help="segments per batch (32; mixed: 12)")
    ap.add_argument("--quiet-batch", type=int, default=None, help="of them steady quiet material (6; mixed: 3)")
    ap.add_argument("--silent-batch", type=int, default=None, help="of them digital silence (2; mixed: 0)")
    ap.add_argument("--input-scale", type=float, default=None,
                    help="fixed factor on the network's input while training, folded into the input "
                         "weights at export (a new run: 20; mixed: 1)")
    ap.add_argument("--esr-floor-db", type=float, default=-50.0,
                    help="power floor (dBFS) of a segment's ESR denominator")
    ap.add_argument("--band-floor-db", type=float, default=-70.0,
                    help="absolute power floor (dBFS, white) of the treble bands' level term")
    ap.add_argument("--chunk", type=int, default=None, help="samples per back-propagation chunk")
    ap.add_argument("--chunks", type=int, default=4, help="chunks per drawn segment")
    ap.add_argument("--warm", type=int, default=None, help="warm-up samples before the first chunk")
    ap.add_argument("--val-every", type=int, default=None, help="steps between validations (200; mixed: 60)")
    ap.add_argument("--level-loss", type=float, default=0.1)
    ap.add_argument("--diverge", type=float, default=2.0,
                    help="validation ESR over the best times this rolls back (the level term may trade some ESR)")
    ap.add_argument("--probes", type=int, default=4, help="level probes per segment (with its first chunk)")
    ap.add_argument("--patience", type=int, default=6, help="validations without a better ESR before the step size halves")
    ap.add_argument("--pre-emphasis", type=float, default=0.0, metavar="HZ",
                    help="corner of the first-order pre-emphasis in the ESR (0: none); the same in Hz at every rate")
    ap.add_argument("--band-loss", type=float, default=0.1,
                    help="weight of the treble bands' level term (squared dB per band and segment)")
    ap.add_argument("--average", type=int, default=None, metavar="STEPS",
                    help="validate and keep a running average of the weights over about this many steps "
                         "instead of the weights of the last step (0: off); kept in the state")
    ap.add_argument("--from-lowest", action="store_true",
                    help="continue from the weights of the lowest validation ESR, with new optimiser moments")
    ap.add_argument("--treble-db", type=float, default=TREBLE_DB,
                    help="scale of the treble bands' level error in the checkpoint score")
    a = ap.parse_args()
    seg_recipe = a.recipe == "segment"
    for k, v in (("batch", 32 if seg_recipe else 12), ("quiet_batch", 6 if seg_recipe else 3),
                 ("silent_batch", 2 if seg_recipe else 0), ("val_every", 200 if seg_recipe else 60)):
        if getattr(a, k) is None:
            setattr(a, k, v)
    t, rate = a.type, a.rate
    torch.set_num_threads(1)
    fss = RATE_FS[rate]
    k = fss[-1] / 48000
    chunk = a.chunk or int(2048 * (1 if k < 1.5 else 2 if k < 3 else 4))
    # The warm-up settles the network's state and, as important, the fixed
    # high-pass's state: the targets were high-passed from the start of their
    # stream, and after 0.17 s the difference has decayed below 1 %.
    warm = a.warm or max(chunk, int(0.17 * fss[-1]) // chunk * chunk)
    t_start = time.time()
    sp = a.state or S.path(t, rate)
    net = N.DriveNet(a.input_scale or (20.0 if seg_recipe else 1.0))
    meta = {"type": t, "rate": rate, "step": 0, "seconds": 0.0, "phase": 1, "lr": 2e-3,
            "best_esr": None, "stale": 0, "rollbacks": 0, "history": []}
    cands, adam, lowest, average = [], None, None, None
    if os.path.exists(sp) and not a.fresh:
        w, adam, meta, cands, lowest = S.load(sp)
        average = S.load_average(sp)
        if a.from_lowest and lowest is not None:
            w, adam, average = lowest, None, None
        net = S.net_of(w, meta)
        log(f"resuming {t}_{rate} at step {meta['step']}, phase {meta['phase']}, lr {meta['lr']:.2e}"
            + (" from the lowest validation ESR" if a.from_lowest else ""))
    else:
        meta["init"] = init_weights(net, a.init)
        if a.init or seg_recipe:
            meta["lr"] = 1e-3
        log(f"starting {t}_{rate} from {meta['init']}")
    if a.phase:
        meta["phase"] = a.phase
    if a.average is not None:
        meta["average"] = a.average
    # Successive weights of a run scatter around the way down (the validation
    # ESR of the 192 kHz families jumps by 2x between validations 50 steps
    # apart): their running average is validated and kept instead.
    decay = 1.0 - 1.0 / meta["average"] if meta.get("average") else None
    if decay is None:
        average = None
    elif average is None:
        average = {kk: v.clone() for kk, v in net.state_dict().items()}
    if a.lr:
        # a new step size starts a new schedule: no plateau carried over
        meta["lr"], meta["stale"] = a.lr, 0
    meta["loss"] = {"pre_emphasis_hz": a.pre_emphasis, "band_loss": a.band_loss, "recipe": a.recipe,
                    "esr_floor_db": a.esr_floor_db, "band_floor_db": a.band_floor_db}
    opt = torch.optim.Adam(net.parameters(), lr=meta["lr"])
    S.restore_adam(opt, net, adam)

    X, Y, W = D.dataset(t, rate, "train")
    Xq, Yq, Wq = D.dataset(t, rate, "quiet")
    reference = None
    if a.distill:
        reference = base_reference(a.distill)
        Y, Yq = answer(reference, X, fss), answer(reference, Xq, fss)
        W, Wq = D.level_weights(X, Y, fss[0]), D.level_weights(Xq, Yq, fss[0])
        log(f"targets: {os.path.basename(a.distill)} at 48 kHz, brought to {fss}")
    # what the targets are: a changed base model makes the kept figures stale
    target = "circuit"
    if a.distill:
        import hashlib
        target = hashlib.sha256(open(a.distill, "rb").read()).hexdigest()[:16]
    stale_figures = meta.get("target", "circuit") != target
    meta["target"] = target
    val = Validator(t, rate, reference, distilled=bool(a.distill), per_segment=seg_recipe)
    probes = (LevelProbes(t, fss, seed=11000 + RATE_IDX[rate], reference=reference)
              if meta["phase"] == 2 else None)
    # Phase 1 trains the waveform; its checkpoints are scored mostly on it.
    level_db = PHASE2_LEVEL_DB if meta["phase"] == 2 else 6.0
    hp = [ChunkHighPass(fs, chunk) for fs in fss]
    emph = [emphasis_coefficient(a.pre_emphasis, fs) for fs in fss]
    bands = [BandLevels(fs, floor_db=a.band_floor_db if seg_recipe else None) for fs in fss]
    esr_floor = 10 ** (a.esr_floor_db / 10)
    log(f"data ready in {time.time() - t_start:.0f} s; chunk {chunk}, warm-up {warm}")
    rng = np.random.default_rng(meta["step"] + 17 * RATE_IDX[rate])

    def snapshot():
        return {kk: v.clone() for kk, v in net.state_dict().items()}

    def validate():
        kept = net
        if average is not None:
            kept = copy.deepcopy(net)
            kept.load_state_dict(average)
        e, dl, tb = val(kept)
        sc = score(e, dl, level_db, tb, a.treble_db)
        info = {"step": meta["step"], "esr": e, "level_db": dl, "treble_db": tb, "phase": meta["phase"]}
        last = None if average is None else val(net)[0]
        cands.append((sc, info, {kk: v.clone() for kk, v in kept.state_dict().items()}))
        cands.sort(key=lambda c: c[0])
        del cands[S.KEEP:]
        return e, dl, tb, sc, last

    if lowest is None:
        lowest = snapshot()

    if meta["step"] == 0 or not cands:
        e, dl, tb, sc, last = validate()
        meta["best_esr"] = e
        log(f"initial: val ESR {e:.5f} level {dl:.2f} dB treble {tb:.2f} dB score {sc:.5f}")
    elif cands:
        # the scale of the level in the score depends on the phase and the
        # targets or the measures may have changed: rescore what is kept
        for c in cands:
            probe = S.net_of(c[2], meta)
            c[1]["esr"], c[1]["level_db"], c[1]["treble_db"] = val(probe)
        if stale_figures:
            # new targets: the rollback point and the lowest ESR are the best kept checkpoint's
            low = min(cands, key=lambda c: c[1]["esr"])
            meta["best_esr"], meta["stale"] = low[1]["esr"], 0
            lowest = {kk: v.clone() for kk, v in low[2].items()}
        cands[:] = [(score(c[1]["esr"], c[1]["level_db"], level_db, c[1]["treble_db"], a.treble_db), c[1], c[2])
                    for c in cands]
        cands.sort(key=lambda c: c[0])
        # progress is judged against the kept checkpoints under today's score
        meta["best_score"] = cands[0][0]
        log("kept checkpoints: " + ", ".join(f"step {c[1]['step']} ESR {c[1]['esr']:.4f} level "
                                             f"{c[1]['level_db']:.2f} treble {c[1]['treble_db']:.2f} dB" for c in cands))
    seg = warm + a.chunks * chunk
    budget = a.minutes * 60 - (time.time() - t_start)
    t0 = time.time()
    steps_here = 0
    nq, nz = a.quiet_batch, a.silent_batch
    nb = a.batch - nq - nz
    while time.time() - t0 < budget:
        # a batch: segments of program material and of quiet steady material,
        # alternating over the family's rates stream by stream
        # a derived family has fewer streams than a batch has segments: then
        # some streams give two segments (at different offsets)
        si = rng.choice(X.shape[0], nb, replace=nb > X.shape[0])
        qi = rng.choice(Xq.shape[0], nq, replace=nq > Xq.shape[0])
        fs_pick = rng.integers(len(fss))
        si = si[si % len(fss) == fs_pick] if len(fss) > 1 else si
        qi = qi[qi % len(fss) == fs_pick] if len(fss) > 1 else qi
        off = rng.integers(0, X.shape[1] - seg, len(si) + len(qi))
        zero = [np.zeros(seg, np.float32)] * nz
        xb = np.stack([X[s, o:o + seg] for s, o in zip(si, off)] + [Xq[s, o:o + seg] for s, o in zip(qi, off[len(si):])] + zero)
        yb = np.stack([Y[s, o:o + seg] for s, o in zip(si, off)] + [Yq[s, o:o + seg] for s, o in zip(qi, off[len(si):])] + zero)
        wb = np.stack([W[s, o:o + seg] for s, o in zip(si, off)] + [Wq[s, o:o + seg] for s, o in zip(qi, off[len(si):])] + zero)
        f = hp[fs_pick]
        with torch.no_grad():
            yw, state = net(torch.from_numpy(xb[:, :warm, None]))
        z = f.warm(yw[..., 0].numpy())
        for c in range(a.chunks):
            s0 = warm + c * chunk
            x = torch.from_numpy(np.ascontiguousarray(xb[:, s0:s0 + chunk]))[..., None]
            y = torch.from_numpy(np.ascontiguousarray(yb[:, s0:s0 + chunk]))
            w = torch.from_numpy(np.ascontiguousarray(wb[:, s0:s0 + chunk]))
            yh, state = net(x, state)
            state = tuple(s_.detach() for s_ in state)
            yhb, z = f(yh[..., 0], z)
            # plain ESR through the pre-emphasis (the treble counts), the
            # level-balanced one without (the low end's weight stays)
            ye, yhe = emphasised(y, emph[fs_pick]), emphasised(yhb, emph[fs_pick])
            if seg_recipe:
                loss = segment_esr(yhe, ye, esr_floor)
            else:
                e2 = (yhb - y) ** 2
                loss = ((yhe - ye) ** 2).sum() / ((ye * ye).sum() + 1e-8) + (e2 * w).sum() / ((y * y * w).sum() + 1e-8)
            if a.band_loss:
                loss = loss + a.band_loss * bands[fs_pick].loss(yhb, y)
            # the probes cost more than a chunk (0.17 s each from rest): once per segment
            if probes is not None and c == 0:
                sel = torch.from_numpy(rng.choice(probes.X.shape[0], a.probes, replace=False))
                loss = loss + a.level_loss * probes.loss(net, sel)
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
            opt.step()
            if average is not None:
                with torch.no_grad():
                    for kk, v in net.state_dict().items():
                        average[kk].mul_(decay).add_(v, alpha=1.0 - decay)
            meta["step"] += 1
            steps_here += 1
            if meta["step"] % a.val_every == 0:
                e, dl, tb, sc, last = validate()
                best = meta["best_esr"]
                # progress: a lower validation ESR, or in phase 2 a better score
                # (there the level term may trade some ESR for the level)
                better_score = meta["phase"] == 2 and sc < meta.get("best_score", float("inf")) * 0.995
                if sc < meta.get("best_score", float("inf")):
                    meta["best_score"] = sc
                if best is None or e < best * 0.995:
                    meta["best_esr"], meta["stale"] = min(e, best or e), 0
                    lowest = snapshot() if average is None else {kk: v.clone() for kk, v in average.items()}
                elif better_score:
                    meta["stale"] = 0
                else:
                    meta["stale"] += 1
                action = ""
                if best is not None and e > a.diverge * best:
                    # diverged: back to the lowest validation ESR with half the step size
                    net.load_state_dict(lowest)
                    if average is not None:
                        average = {kk: v.clone() for kk, v in lowest.items()}
                    meta["lr"] /= 2
                    meta["rollbacks"] += 1
                    opt = torch.optim.Adam(net.parameters(), lr=meta["lr"])
                    meta["stale"] = 0
                    action = " ROLLBACK"
                elif meta["stale"] >= a.patience and meta["lr"] > 2e-5:
                    meta["lr"] /= 2
                    meta["stale"] = 0
                    for g in opt.param_groups:
                        g["lr"] = meta["lr"]
                    action = " lr halved"
                el = time.time() - t0
                meta["seconds"] += el - meta.get("_last_el", 0.0)
                meta["_last_el"] = el
                meta["history"].append([meta["step"], round(e, 6), round(dl, 3)])
                del meta["history"][:-200]
                S.save(sp, net, opt, {kk: v for kk, v in meta.items() if kk != "_last_el"}, cands, lowest, average)
                log(f"step {meta['step']} loss {loss.item():.4g} val ESR {e:.5f} level {dl:.2f} dB treble {tb:.2f} dB "
                    f"score {sc:.5f} best {cands[0][0]:.5f} lr {meta['lr']:.2e} "
                    + (f"(last step's weights: val ESR {last:.5f}) " if last is not None else "")
                    + f"{el / max(steps_here, 1):.2f} s/step{action}")
    # keep the state of the last steps too
    e, dl, tb, sc, last = validate()
    meta.pop("_last_el", None)
    S.save(sp, net, opt, meta, cands, lowest, average)
    log(f"stopped at step {meta['step']}: val ESR {e:.5f} level {dl:.2f} dB treble {tb:.2f} dB; best score {cands[0][0]:.5f} "
        f"(step {cands[0][1]['step']})")


if __name__ == "__main__":
    main()
