"""The training state of one model kept in the repository
(tools/drive_models/state/TYPE_RATE.npz, about 100 KB): current weights,
the optimiser's moments (float16), the best checkpoints and the run's
counters, so that a later session continues where this one stopped."""
import json
import os

import numpy as np
import torch

from config import STATE_DIR

KEEP = 4   # checkpoints kept besides the current weights


def path(t, rate):
    return os.path.join(STATE_DIR, f"{t}_{rate}.npz")


def _flat(sd):
    return {k: v.detach().cpu().numpy().astype(np.float32) for k, v in sd.items()}


def save(p, net, opt, meta, candidates, lowest_esr=None, average=None):
    """candidates: [(score, info dict, state_dict)], best first; lowest_esr:
    the weights of the lowest validation ESR, where a diverged run goes back to;
    average: the running average of the weights (train.py --average)."""
    arrs = {f"w/{k}": v for k, v in _flat(net.state_dict()).items()}
    if lowest_esr is not None:
        arrs.update({f"b/{k}": v for k, v in _flat(lowest_esr).items()})
    if average is not None:
        arrs.update({f"e/{k}": v for k, v in _flat(average).items()})
    st = opt.state_dict()
    # the optimiser numbers its state by parameter
    names = [k for k, _ in net.named_parameters()]
    for i, k in enumerate(names):
        s = st["state"].get(i)
        if s:
            arrs[f"m/{k}"] = s["exp_avg"].numpy().astype(np.float16)
            arrs[f"v/{k}"] = np.sqrt(s["exp_avg_sq"].numpy()).astype(np.float16)
            meta["adam_step"] = float(s["step"])
    cands = []
    for j, (score, info, sd) in enumerate(candidates[:KEEP]):
        for k, v in _flat(sd).items():
            arrs[f"c{j}/{k}"] = v
        cands.append(dict(info, score=score))
    meta = dict(meta, candidates=cands, in_scale=getattr(net, "in_scale", 1.0))
    arrs["meta"] = np.frombuffer(json.dumps(meta).encode(), np.uint8)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    np.savez_compressed(p + ".tmp.npz", **arrs)
    os.replace(p + ".tmp.npz", p)


def load(p):
    """Returns (weights state_dict, adam moments or None, meta, candidates,
    weights of the lowest validation ESR or None)."""
    d = np.load(p)
    meta = json.loads(bytes(d["meta"]).decode())

    def group(prefix):
        return {k[len(prefix):]: torch.from_numpy(d[k].astype(np.float32)) for k in d.files
                if k.startswith(prefix)}
    w = group("w/")
    m, v = group("m/"), group("v/")
    adam = (m, {k: x * x for k, x in v.items()}, meta.get("adam_step", 0)) if m else None
    cands = [(c["score"], c, group(f"c{j}/")) for j, c in enumerate(meta.get("candidates", []))]
    return w, adam, meta, cands, (group("b/") or None)


def load_average(p):
    """The running average of the weights kept by save(), or None."""
    d = np.load(p)
    avg = {k[2:]: torch.from_numpy(d[k].astype(np.float32)) for k in d.files if k.startswith("e/")}
    return avg or None


def restore_adam(opt, net, adam):
    """Puts saved moments into a fresh Adam optimiser over net's parameters."""
    if adam is None:
        return
    m, v, step = adam
    names = list(net.state_dict().keys())
    params = dict(net.named_parameters())
    for k in names:
        if k in m:
            opt.state[params[k]] = {"step": torch.tensor(float(step)), "exp_avg": m[k].clone(),
                                    "exp_avg_sq": v[k].clone()}


def net_of(sd, meta):
    """A network holding the weights sd of a saved run (its input scale included)."""
    from net import DriveNet
    net = DriveNet(meta.get("in_scale", 1.0))
    net.load_state_dict(sd)
    return net


def best_weights(p):
    """The best-scored checkpoint of a saved run (the current weights if
    none), with any input scale folded into the input weights."""
    w, _, meta, cands, _ = load(p)
    return net_of(cands[0][2] if cands else w, meta).folded().state_dict()
