"""Held-out figures of training states, for comparing runs while they train.

usage: python3 heldout.py STATE.npz ... [--current]

For each state (e.g. state/API_48.npz): the best-scored checkpoint (or, with
--current, the current weights), input scale folded and resting output
settled as export does, run over the type's held-out program material against
the circuit: energy-weighted ESR, per-segment ESR (50 ms, floored), the
median and worst stream, after the plug-in's fixed high-pass.
"""
import argparse
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data as D              # noqa: E402
import metrics as MT          # noqa: E402
import net as N               # noqa: E402
import statefile as S         # noqa: E402
from config import RATE_FS    # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("states", nargs="+")
    ap.add_argument("--current", action="store_true")
    a = ap.parse_args()
    torch.set_num_threads(1)
    for p in a.states:
        w, _, meta, cands, _ = S.load(p)
        t, rate = meta["type"], meta["rate"]
        sd, step = (w, meta["step"]) if a.current or not cands else (cands[0][2], cands[0][1]["step"])
        net = S.net_of(sd, meta).folded()
        fss = RATE_FS[rate]
        N.settle_bias(net, fss[-1])
        Xt, Yt, _ = D.dataset(t, rate, "test")
        r = MT.heldout(Yt, MT.dc_blocked(N.run(net, Xt), fss), fss)
        print(f"{os.path.basename(p)} step {step} ({meta['seconds'] / 60:.0f} min): ESR {100 * r['esr']:.2f} %, "
              f"per segment {100 * r['esr_segment']:.2f} %, median stream {100 * r['esr_median_stream']:.2f} %, "
              f"worst stream {100 * r['esr_worst_stream']:.2f} %", flush=True)


if __name__ == "__main__":
    main()
