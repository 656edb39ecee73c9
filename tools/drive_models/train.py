"""Trains one drive model (one type, one rate family) against its reference
circuit and exports it in the plug-in's model-file format.

usage: python3 train.py TYPE RATE [--minutes M] [--init FILE.json] [--lr LR]
  TYPE in API NEVE TRI PEN; RATE in 44 48 88 96 192 (192: data at 176.4 and
  192 kHz).  Writes resources/models/TYPE_RATE.json, results/TYPE_RATE.json
  (metrics) and, for RATE 48, the parity fixture tests/fixtures/drive/TYPE_48.json.
Training is time-budgeted (cosine learning-rate decay over the budget), with
truncated back-propagation through time over 64 parallel streams.
"""
import argparse
import copy
import hashlib
import json
import math
import os
import sys
import time

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import circuits as C          # noqa: E402
import levels as LV           # noqa: E402
import material as M          # noqa: E402
import net as N               # noqa: E402

WORK = os.path.join(ROOT, "tools", "work")
DEBUG = os.environ.get("DUNA_TRAIN_DEBUG") == "1"
# Cached data and report figures belong to one version of the circuits and
# of the material.
DATA_TAG = hashlib.sha256(b"".join(open(os.path.join(HERE, f), "rb").read()
                                   for f in ("circuits.py", "material.py"))).hexdigest()[:8]
RATE_IDX = {"44": 0, "48": 1, "88": 2, "96": 3, "192": 4}


def log(*a):
    print(time.strftime("%H:%M:%S"), *a, flush=True)


def make_set(t, rate, n_streams, n_samples, seed, quiet=False):
    """Streams of material (or of steady quiet material) and circuit output
    for a rate family (float32)."""
    fss = N.RATE_FS[rate]
    X = np.zeros((n_streams, n_samples), np.float32)
    Y = np.zeros_like(X)
    W = np.zeros_like(X)
    rng = np.random.default_rng(seed)
    for i in range(n_streams):
        fs = fss[i % len(fss)]
        seg = (0.15 * min(1.0, max(0.4, 48000 / fs)), 1.0 * min(1.0, max(0.4, 48000 / fs)))
        x, w = M.quiet_stream(n_samples, fs, rng) if quiet else M.stream(n_samples, fs, rng, seg)
        X[i], W[i] = x, w
    step = 8
    for i in range(0, n_streams, step):
        for fs in fss:
            idx = [j for j in range(i, min(i + step, n_streams)) if fss[j % len(fss)] == fs]
            if idx:
                Y[idx] = C.run(t, X[idx].astype(np.float64), fs)
    return X, Y, W


def get_set(t, rate, kind, n_streams, n_samples, seed):
    os.makedirs(WORK, exist_ok=True)
    p = os.path.join(WORK, f"data_{t}_{rate}_{kind}_{n_streams}x{n_samples}_{seed}_{DATA_TAG}.npz")
    if os.path.exists(p):
        d = np.load(p)
        return d["X"], d["Y"], d["W"]
    X, Y, W = make_set(t, rate, n_streams, n_samples, seed, quiet=(kind == "quiet"))
    np.savez(p + ".tmp.npz", X=X, Y=Y, W=W)
    os.replace(p + ".tmp.npz", p)
    return X, Y, W


def esr(y, yh):
    return float(np.sum((y - yh) ** 2) / max(np.sum(y ** 2), 1e-30))


# The plug-in follows the drive model with a fixed 7 Hz high-pass (JUCE's
# second-order Butterworth design, the same as scipy's), so a constant or a
# slow drift in a model's output never reaches the listener. The error that
# counts is the one after that filter.
DC_BLOCK_HZ = 7.0


def dc_block_ba(fs):
    from scipy.signal import butter
    return butter(2, DC_BLOCK_HZ, "highpass", fs=fs)


def dc_blocked(Y, fss):
    """Y (streams, n) through the fixed high-pass from rest, stream i at rate fss[i % len(fss)]."""
    from scipy.signal import lfilter
    out = np.empty(Y.shape, np.float64)
    for i in range(Y.shape[0]):
        b, a = dc_block_ba(fss[i % len(fss)])
        out[i] = lfilter(b, a, Y[i].astype(np.float64))
    return out


def target_level_weights(X, Yb, fs, seconds=0.02, floor=1e-5):
    """Per-sample weights for the level-balanced loss: 1 / (local power of
    the high-passed target + a tenth of the local power of the input +
    floor), powers over about 20 ms.  Weights from the input's level alone
    would give silent input the largest weight even where the target still
    rings out after a loud segment; weights from the target alone would give
    a DC segment (whose high-passed target is near silent) the largest.
    Either way a few chunks would steer the whole gradient."""
    from scipy.ndimage import uniform_filter1d
    n = max(1, int(seconds * fs))
    p = uniform_filter1d(np.asarray(Yb, np.float64) ** 2, size=n, axis=1, mode="nearest")
    p += 0.1 * uniform_filter1d(np.asarray(X, np.float64) ** 2, size=n, axis=1, mode="nearest")
    return (1.0 / (p + floor)).astype(np.float32)


class ChunkDcBlock:
    """The fixed high-pass applied to the error of one training chunk after
    another: the response to the chunk itself is a matrix product (so the
    gradient flows through it), the response to the filter state left by the
    earlier chunks is added from the detached past."""

    def __init__(self, fs, n):
        from scipy.signal import lfilter
        self.b, self.a = dc_block_ba(fs)
        impulse = np.zeros(n)
        impulse[0] = 1.0
        h = lfilter(self.b, self.a, impulse)
        T = np.zeros((n, n))
        for i in range(n):
            T[i, :i + 1] = h[i::-1]
        self.Tt = torch.from_numpy(T.T.astype(np.float32))
        self.R = torch.from_numpy(np.stack([lfilter(self.b, self.a, np.zeros(n), zi=zi)[0]
                                            for zi in ([1.0, 0.0], [0.0, 1.0])]).astype(np.float32))
        self.z = None

    def start(self, batch):
        self.z = np.zeros((batch, 2))

    def __call__(self, e):
        from scipy.signal import lfilter
        out = e @ self.Tt + torch.from_numpy(self.z.astype(np.float32)) @ self.R
        _, self.z = lfilter(self.b, self.a, e.detach().numpy().astype(np.float64), axis=1, zi=self.z)
        return out


def heldout_metrics(net, X, Y, fss):
    Yh = N.run(net, X)
    m = {}
    for prefix, (y, yh) in (("esr", (Y, Yh)), ("esr_dc_blocked", (dc_blocked(Y, fss), dc_blocked(Yh, fss)))):
        per = [esr(y[i], yh[i]) for i in range(y.shape[0]) if np.mean(y[i] ** 2) > 1e-10]
        m.update({prefix: esr(y, yh), prefix + "_median_stream": float(np.median(per)),
                  prefix + "_worst_stream": float(np.max(per))})
    return m


class LevelCheck:
    """The level table's measurement, model against circuit: a 1 kHz sine and
    pink noise (another noise than the report's) at -18 dBFS times each drive
    setting, levels over the second half.  Returns the largest level
    difference in dB; held-out error hardly sees such quiet steady material,
    where a user hears a level change at once."""

    def __init__(self, t, fs):
        self.fs = fs
        self.signals = (LV.sine(fs, 0.2), LV.pink(fs, 0.5, seed=4321))
        self.ref = self._levels(lambda X: C.run(t, X, fs))

    def _levels(self, process):
        # no make-up: it is the same for model and circuit
        return LV.stage_levels(process, lambda d: 0.0, self.fs, signals=self.signals)

    def __call__(self, net):
        got = self._levels(lambda X: N.run(net, X).astype(np.float64))
        return float(max(np.max(np.abs(g - r)) for g, r in zip(got, self.ref)))


class LevelProbes:
    """A bank of short steady probes (a sine of 100 Hz to 5 kHz or pink noise,
    -42 to -10 dBFS RMS at the model input, from the zero state) with the
    circuit's output level over the second half of each.  A model's gain at
    a given input level is what a user hears first, and the program material
    holds it only loosely: models learnt gain curves that wobble by several
    dB at quiet levels.  The loss term on these probes holds the curve to
    the circuit's.  Levels are of the signal without its mean, so the
    network's resting output (shifted to 0 at export) does not count."""

    def __init__(self, t, fss, n=512, seed=0):
        fs_max = max(fss)
        self.n = 2048 if fs_max <= 48000 else 4096
        rng = np.random.default_rng(seed)
        X = np.zeros((n, self.n))
        self.fs = []
        for i in range(n):
            fs = fss[i % len(fss)]
            self.fs.append(fs)
            lvl = 10 ** (rng.uniform(-42, -10) / 20)
            if rng.random() < 0.5:
                f_lo = max(100.0, 8 * fs / self.n)   # at least four cycles in the measured half
                f = 10 ** rng.uniform(np.log10(f_lo), np.log10(5000))
                x = np.sin(2 * np.pi * f * np.arange(self.n) / fs + rng.random() * 6.28)
            else:
                x = LV.pink(fs, self.n / fs, seed=int(rng.integers(1 << 30)))
            X[i] = x / np.sqrt(np.mean(x ** 2)) * lvl
        Y = np.zeros_like(X)
        for fs in sorted(set(fss)):
            idx = [i for i in range(n) if self.fs[i] == fs]
            Y[idx] = C.run(t, X[idx], fs)
        self.X = torch.from_numpy(X.astype(np.float32))
        h = self.n // 2
        self.ref = torch.from_numpy((10 * np.log10(np.var(Y[:, h:], axis=1) + 1e-20)).astype(np.float32))

    def loss(self, net, sel):
        """Mean squared level difference in dB over the selected probes."""
        yh, _ = net(self.X[sel][..., None])
        h = self.n // 2
        db = 10 * torch.log10(yh[:, h:, 0].var(dim=1) + 1e-20)
        return ((db - self.ref[sel]) ** 2).mean()


def settle_bias(net, fs):
    """Shifts lin.bias so that the output for silence from the zero state
    settles to 0 (the network's fixed point for zero input)."""
    z = np.zeros(int(fs * 1.0), np.float32)
    y = N.run(net, z)
    with torch.no_grad():
        net.lin.bias -= float(y[-1])


def fixture_input(fs=48000, n=2048, seed=4242):
    rng = np.random.default_rng(seed)
    t = np.arange(n) / fs
    x = 0.5 * np.sin(2 * np.pi * 1000 * t) * np.exp(-t / 0.02)            # -6 dBFS decaying
    x[600:1100] += 1.5 * np.sin(2 * np.pi * 110 * t[600:1100])              # hot bass burst
    x[1100:1500] += 0.05 * rng.standard_normal(400)                        # quiet noise
    x[1500:1700] += 0.9                                                    # DC step
    x[1700:] += 0.01 * np.sin(2 * np.pi * 3000 * t[1700:])                  # -40 dBFS tone
    return x.astype(np.float32)


def write_fixture(t, model_path):
    """Parity fixture for the C++ DriveModel (tests/fixtures/drive/README.md)."""
    net = N.load(model_path)                   # the exported weights, exactly
    x = fixture_input()
    y = N.run_plugin_activations(net, x)       # the network as the plug-in defines it
    y_exact = N.run(net, x)                    # nn.LSTM with exact tanh / logistic
    d = {"type": t, "rate": 48, "model_file": f"resources/models/{t}_48.json",
         "tolerance": 1e-4, "num_samples": int(x.size),
         "max_abs_diff_output_vs_output_exact_activations": float(np.max(np.abs(y - y_exact))),
         "input": [float(v) for v in x], "output": [float(v) for v in y],
         "output_exact_activations": [float(v) for v in y_exact]}
    os.makedirs(os.path.join(ROOT, "tests", "fixtures", "drive"), exist_ok=True)
    with open(os.path.join(ROOT, "tests", "fixtures", "drive", f"{t}_48.json"), "w") as f:
        f.write(json.dumps(d))
    return d["max_abs_diff_output_vs_output_exact_activations"]


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--fixtures":
        # rewrite the parity fixtures from the committed 48 kHz models
        torch.set_num_threads(1)
        for t in sys.argv[2:] or ["API", "NEVE", "TRI", "PEN"]:
            d = write_fixture(t, os.path.join(ROOT, "resources", "models", f"{t}_48.json"))
            log("fixture", t, "max |plug-in activations - exact activations|", d)
        return
    ap = argparse.ArgumentParser()
    ap.add_argument("type")
    ap.add_argument("rate")
    ap.add_argument("--minutes", type=float, default=40)
    ap.add_argument("--init", default=None)
    ap.add_argument("--lr", type=float, default=None)
    ap.add_argument("--streams", type=int, default=128)
    ap.add_argument("--batch", type=int, default=64)
    ap.add_argument("--samples", type=int, default=240000)
    ap.add_argument("--tbptt", type=int, default=2048)
    ap.add_argument("--test-samples", type=int, default=240000,
                    help="length of each of the 16 held-out streams")
    ap.add_argument("--level-weights", choices=["input", "target"], default="input",
                    help="weights of the level-balanced loss: 1 / the power of each input segment (the committed "
                         "models), or 1 / the local power of the high-passed target and the input (no outlier "
                         "chunks in the loss)")
    ap.add_argument("--quiet-streams", type=int, default=16,
                    help="streams of steady quiet sines and pink noise added to the training set (0: none)")
    ap.add_argument("--quiet-batch", type=int, default=8, help="of them in every batch")
    ap.add_argument("--level-db", type=float, default=1.0,
                    help="checkpoints are chosen on val ESR x (1 + (level difference / this)^2), the level "
                         "difference being the largest of the level check against the circuit (0: ESR alone)")
    ap.add_argument("--level-loss", type=float, default=0.05,
                    help="weight of the level term (squared dB difference on short steady probes) in the loss")
    ap.add_argument("--level-probes", type=int, default=16, help="probes per training step")
    ap.add_argument("--val-every", type=int, default=75, help="training steps between validations")
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--out", default=None)
    ap.add_argument("--raw-loss", action="store_true",
                    help="train on the plain output error instead of the error after the fixed 7 Hz high-pass")
    a = ap.parse_args()
    t, rate = a.type, a.rate
    torch.set_num_threads(int(os.environ.get("DUNA_TRAIN_THREADS", "1")))
    torch.manual_seed(1000 * RATE_IDX[rate] + ["API", "NEVE", "TRI", "PEN"].index(t) + a.seed)
    np.random.seed(a.seed)
    t_start = time.time()
    ri = RATE_IDX[rate]
    log(t, rate, "making data")
    X, Y, W = get_set(t, rate, "train", a.streams, a.samples, 1000 + ri)
    fs0 = N.RATE_FS[rate][-1]
    nval = min(a.samples, 120000)
    Xv, Yv, _ = get_set(t, rate, "val", 8, nval, 5000 + ri)
    Xt, Yt, _ = get_set(t, rate, "test", 16, a.test_samples, 7000 + ri)
    n_main = X.shape[0]
    if a.quiet_streams > 0:
        Xq, Yq, Wq = get_set(t, rate, "quiet", a.quiet_streams, a.samples, 9000 + ri)
        X, Y, W = (np.concatenate(p) for p in ((X, Xq), (Y, Yq), (W, Wq)))
    level_check = LevelCheck(t, fs0) if a.level_db > 0 else None
    probes = LevelProbes(t, N.RATE_FS[rate], seed=11000 + ri) if a.level_loss > 0 else None
    log("data ready", round(time.time() - t_start, 1), "s")

    net = N.DriveNet()
    if a.init:
        net = N.load(a.init)
        lr0 = a.lr or 1e-3
    else:
        lr0 = a.lr or 3e-3
    lr_min = lr0 / 30
    opt = torch.optim.Adam(net.parameters(), lr=lr0)
    budget = a.minutes * 60 - (time.time() - t_start) - 90 * (fs0 / 48000)  # leave time for export/eval
    t0 = time.time()
    step = 0
    val_every = a.val_every
    rng = np.random.default_rng(a.seed + 17)
    Xtt, Ytt, Wtt = map(torch.from_numpy, (X, Y, W))

    fss = N.RATE_FS[rate]
    dc_block = None if a.raw_loss else ChunkDcBlock(fss[0], a.tbptt)
    Yvb = dc_blocked(Yv, fss)
    if dc_block is not None:
        Yb = dc_blocked(Y, fss)
        Ytt = torch.from_numpy(Yb.astype(np.float32))
        if a.level_weights == "target":
            Wtt = torch.from_numpy(target_level_weights(X, Yb, fss[0]))

    def val():
        """(validation ESR, level difference in dB, the score checkpoints are chosen on)"""
        e = esr(Yv, N.run(net, Xv)) if dc_block is None else esr(Yvb, dc_blocked(N.run(net, Xv), fss))
        if level_check is None:
            return e, 0.0, e
        probe = copy.deepcopy(net)
        settle_bias(probe, fs0)
        dl = level_check(probe)
        return e, dl, e * (1 + (dl / a.level_db) ** 2)

    def stable():
        # The report's stability test (noise, DC at +-1, a spike, then silence must
        # settle): a network can learn a second resting state that long DC
        # latches it into, which the validation material does not reveal.
        # Tested as it would be exported, with its resting output shifted to 0.
        from report import stability
        probe = copy.deepcopy(net)
        settle_bias(probe, fs0)
        return all(s_["pass"] for s_ in stability(probe, N, fs0))

    def snapshot():
        return {k: x.clone() for k, x in net.state_dict().items()}

    # Every validated checkpoint is kept (a few thousand numbers each); the
    # stability test, which takes longer than a validation, runs at the end
    # from the best score down until one passes.
    v, dl, sc = val()
    candidates = [(sc, 0, snapshot())]
    best_any = (v, candidates[0][2])   # where training goes back to when it diverges
    log(f"initial val ESR {v:.5f} level difference {dl:.2f} dB score {sc:.5f}")
    done = False
    epoch = 0
    restarts = 0
    recent, skipped = [], 0
    while not done:
        nq = min(a.quiet_batch, X.shape[0] - n_main)
        sel = np.concatenate([rng.choice(n_main, a.batch - nq, replace=False),
                              n_main + rng.choice(X.shape[0] - n_main, nq, replace=False)])
        sel = torch.from_numpy(sel)
        xb, yb, wb = Xtt[sel], Ytt[sel], Wtt[sel]
        state = None
        if dc_block is not None:
            dc_block.start(a.batch)
        for i in range(0, X.shape[1] - a.tbptt + 1, a.tbptt):
            el = time.time() - t0
            if el > budget:
                done = True
                break
            lr = lr_min + (lr0 - lr_min) * 0.5 * (1 + math.cos(math.pi * min(1.0, el / budget)))
            for g in opt.param_groups:
                g["lr"] = lr
            x = xb[:, i:i + a.tbptt, None]
            y = yb[:, i:i + a.tbptt, None]
            w = wb[:, i:i + a.tbptt, None]
            yh, state = net(x, state)
            state = tuple(s.detach() for s in state)
            if dc_block is None:
                e2 = (yh - y) ** 2
            else:
                # y is the target after the high-pass already
                e2 = ((dc_block(yh[..., 0]) - y[..., 0]) ** 2)[..., None]
            loss = (e2 * w).sum() / ((y * y * w).sum() + 1e-8) + e2.sum() / ((y * y).sum() + 1e-8)
            if probes is not None:
                loss = loss + a.level_loss * probes.loss(net, torch.from_numpy(
                    rng.choice(probes.X.shape[0], a.level_probes, replace=False)))
            opt.zero_grad()
            loss.backward()
            gn = torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
            if DEBUG and step % 10 == 0:
                log(f"dbg step {step} i {i} loss {loss.item():.4g} grad {float(gn):.3g}")
            # A chunk whose loss jumps far above the recent ones (a state the
            # network has just run into) gives a gradient that undoes more than
            # it teaches; such steps are skipped.
            lv = loss.item()
            if len(recent) >= 20 and lv > 4.0 * float(np.median(recent)):
                skipped += 1
            else:
                opt.step()
            recent.append(lv)
            del recent[:-50]
            step += 1
            if step % val_every == 0:
                v, dl, sc = val()
                if v < best_any[0]:
                    best_any = (v, snapshot())
                candidates.append((sc, step, snapshot()))
                log(f"step {step} epoch {epoch} lr {lr:.2e} loss {loss.item():.4g} val ESR {v:.5f} "
                    f"level {dl:.2f} dB score {sc:.5f} best {min(c[0] for c in candidates):.5f} skipped {skipped}")
                if v > 2 * best_any[0]:
                    # Diverging (the network has found an oscillation or a saturated state it
                    # does not leave): go back to the best weights with half the step size and
                    # break off the streams, whose state belongs to the diverged network.
                    net.load_state_dict(best_any[1])
                    lr0, lr_min = lr0 / 2, lr_min / 2
                    opt = torch.optim.Adam(net.parameters(), lr=lr0)
                    restarts += 1
                    log(f"restart from the best weights, learning rate now {lr0:.2e}")
                    break
        epoch += 1
    v, dl, sc = val()
    candidates.append((sc, step, snapshot()))
    best = None
    for sc, at, sd in sorted(candidates, key=lambda c: c[0]):
        net.load_state_dict(sd)
        if stable():
            best = (sc, sd)
            log(f"chosen: the checkpoint of step {at}, score {sc:.5f}")
            break
        log(f"the checkpoint of step {at} (score {sc:.5f}) is not stable")
    if best is None:
        sys.exit("no checkpoint passed the stability test")
    net.load_state_dict(best[1])
    settle_bias(net, fs0)
    train_seconds = time.time() - t_start
    out = a.out or os.path.join(ROOT, "resources", "models", f"{t}_{rate}.json")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    N.export(net, out + ".tmp")
    os.replace(out + ".tmp", out)
    net2 = N.load(out)
    m = heldout_metrics(net2, Xt, Yt, fss)
    m.update({"model_sha": hashlib.sha256(open(out, "rb").read()).hexdigest()[:16],
              "type": t, "rate": rate, "steps": step, "val_esr_last": v, "best_score": best[0],
              "level_check_db": level_check(net) if level_check else None, "level_db": a.level_db,
              "quiet_streams": a.quiet_streams, "level_loss": a.level_loss, "level_probes": a.level_probes, "quiet_batch": a.quiet_batch,
              "train_seconds": round(train_seconds, 1), "init": a.init, "lr0": lr0,
              "batch": a.batch, "tbptt": a.tbptt, "restarts": restarts, "skipped_steps": skipped, "level_weights": a.level_weights, "loss": "raw" if a.raw_loss else "dc_blocked",
              "test_streams": 16, "test_samples": a.test_samples})
    # A model written elsewhere (--out) keeps its figures beside it, so that an
    # experiment does not overwrite the record of the committed model.
    beside = os.path.splitext(out)[0] if a.out else None
    rp = beside + ".results.json" if beside else os.path.join(HERE, "results", f"{t}_{rate}.json")
    os.makedirs(os.path.dirname(rp), exist_ok=True)
    with open(rp, "w") as f:
        json.dump(m, f, indent=1)
    torch.save(best[1], beside + ".pt" if beside else os.path.join(WORK, f"ckpt_{t}_{rate}.pt"))
    if rate == "48" and a.out is None:
        write_fixture(t, out)
    log("exported", out, m)


if __name__ == "__main__":
    main()
