"""Chooses the checkpoint to export from a training state: the best-scored
one (validation ESR and level check) that passes the stability test, comes
to rest under silence (rest.py) and has no gain cliff; when none is free of
cliffs, the stable, resting one with the smallest.  A checkpoint that does
not rest is refused outright."""
import copy

import numpy as np

import metrics as MT
import net as N
import statefile as S
from config import RATE_FS

RATE_FS_OF = {fss[-1]: fss for fss in RATE_FS.values()}


def settled(sd, fs, meta=None):
    net = S.net_of(sd, meta or {}).folded()
    N.settle_bias(net, fs)
    return net


def checks(net, fs):
    """(stable and at rest under silence, gain cliff dB)."""
    import rest
    run = lambda X: N.run(net, X).astype(np.float64)  # noqa: E731
    stable = all(s["pass"] for s in MT.stability(run, fs))
    # one second at the family's lowest rate is the fewest steps
    stable = stable and rest.rests(net, min(RATE_FS_OF[fs]))[0]
    cliff = float(np.max(MT.gain_cliff(run, fs)))
    return stable, cliff


def choose(t, rate, log=print, source=None, checks_on=True):
    """Returns (net ready to export, info dict).  source: the state of another
    rate family (e.g. "48") whose checkpoints to check and export at this rate."""
    fs = RATE_FS[rate][-1]
    w, _, meta, cands, _ = S.load(S.path(t, source or rate))
    options = [(c[0], c[1], c[2]) for c in cands] + [(float("inf"), {"step": meta["step"], "current": True}, w)]
    fallback = None
    for sc, info, sd in options:
        net = settled(copy.deepcopy(sd), fs, meta)
        if not checks_on:   # the best-scored; evaluate.py then runs the checks
            return net, dict(info, state=f"{t}_{source or rate}", checked=False)
        stable, cliff = checks(net, fs)
        info = dict(info, stable=stable, cliff_db=cliff, state=f"{t}_{source or rate}")
        log(f"{t}_{rate} checkpoint of step {info['step']}: score {sc:.5f} stable and resting {stable} "
            f"cliff {cliff:.2f} dB")
        if stable and cliff <= 1.0:
            return net, info
        if stable and (fallback is None or cliff < fallback[1]["cliff_db"]):
            fallback = (net, info)
    if fallback is None:
        raise SystemExit(f"{t}_{rate}: no stable checkpoint that rests under silence")
    return fallback
