"""Runs training steps of the standard plan as parallel single-threaded
processes (under nice -n 10), at most --jobs at a time.

usage: python3 plan.py base   --minutes M [--phase 1|2] [--jobs N] [TYPE ...]
       python3 plan.py derive --minutes M [--phase 1|2] [--jobs N] [--rates 44,88,96,192] [TYPE ...]

  base:   trains (or continues) the four 48 kHz base models.
  derive: trains (or continues) the other rate families; a family without a
          state file starts from the best checkpoint of its type's 48 kHz
          base model (state/TYPE_48.npz).  With --distill, from the exported
          base model (tools/work/candidates/TYPE_48.json), whose answer brought
          to each rate it then learns instead of the circuit's.
Any further option is passed on to train.py (e.g. --level-loss 2 --probes 32).
Every run resumes from its state file; logs go to tools/work/logs/.
"""
import argparse
import os
import subprocess
import sys
import time

from config import HERE, STATE_DIR, TYPES, WORK


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", choices=["base", "derive"])
    ap.add_argument("types", nargs="*", default=TYPES)
    ap.add_argument("--minutes", type=float, required=True)
    ap.add_argument("--phase", type=int, choices=[1, 2], default=None)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--rates", default="192,96,88,44")
    ap.add_argument("--distill", action="store_true")
    a, extra = ap.parse_known_args()
    rates = ["48"] if a.what == "base" else a.rates.split(",")
    queue = [(t, r) for r in rates for t in a.types]
    running = []
    os.makedirs(os.path.join(WORK, "logs"), exist_ok=True)
    while queue or running:
        running = [p for p in running if p.poll() is None]
        while queue and len(running) < a.jobs:
            t, r = queue.pop(0)
            cmd = ["nice", "-n", "10", sys.executable, os.path.join(HERE, "train.py"), t, r,
                   "--minutes", str(a.minutes)]
            if a.phase:
                cmd += ["--phase", str(a.phase)]
            base = os.path.join(WORK, "candidates", f"{t}_48.json")
            if r != "48" and not os.path.exists(os.path.join(STATE_DIR, f"{t}_{r}.npz")):
                cmd += ["--init", base if a.distill else os.path.join(STATE_DIR, f"{t}_48.npz")]
            if r != "48" and a.distill:
                cmd += ["--distill", base]
            cmd += extra
            log = open(os.path.join(WORK, "logs", f"{t}_{r}.train.log"), "a")
            running.append(subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, cwd=HERE))
            print(time.strftime("%H:%M:%S"), "started", " ".join(cmd[3:]), flush=True)
        time.sleep(5)


if __name__ == "__main__":
    main()
