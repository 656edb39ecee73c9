"""Trains several drive models as parallel processes (each single-threaded,
under nice -n 10), respecting warm-start dependencies, and optionally commits
each model as soon as it is exported.

usage: python3 run_all.py [--jobs N] [--commit] [--scale S] [--analyse] [--analyse-only M ...] [MODEL ...]
  MODEL is TYPE_RATE (e.g. API_48); default: all 20 in the standard plan:
    TYPE_48   from scratch, 42 min
    TYPE_96   warm-started from TYPE_48, 11 min
    TYPE_44   warm-started from TYPE_48, 11 min
    TYPE_88   warm-started from TYPE_96, 11 min
    TYPE_192  warm-started from TYPE_96, 12 min
  --scale multiplies every time budget.  --analyse runs the report's
  per-model analysis (cached, see report.py) after each training, in the
  same pool of processes; --analyse-only adds analyses of existing models.  A model whose warm-start source is
  not in the selection uses the committed file of that source.
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
TYPES = ["API", "NEVE", "TRI", "PEN"]
PLAN = {"48": (None, 42), "96": ("48", 11), "44": ("48", 11), "88": ("96", 11), "192": ("96", 12)}
ORDER = ["48", "96", "44", "88", "192"]


def log(*a):
    print(time.strftime("%H:%M:%S"), *a, flush=True)


def commit(name):
    t, r = name.split("_")
    paths = [f"resources/models/{name}.json", f"tools/drive_models/results/{name}.json"]
    if r == "48":
        paths.append(f"tests/fixtures/drive/{name}.json")
    for attempt in range(10):
        a = subprocess.run(["git", "add"] + paths, cwd=ROOT)
        c = subprocess.run(["git", "commit", "-q", "-m", f"Drive models: trained {name}", "--"] + paths, cwd=ROOT)
        if a.returncode == 0 and c.returncode == 0:
            log("committed", name)
            return
        time.sleep(3)
    log("COMMIT FAILED", name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("models", nargs="*")
    ap.add_argument("--jobs", type=int, default=5)
    ap.add_argument("--commit", action="store_true")
    ap.add_argument("--analyse", action="store_true")
    ap.add_argument("--analyse-only", nargs="*", default=[])
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--warm-streams", type=int, default=64,
                    help="training streams for warm-started models (less data to make)")
    ap.add_argument("--commit-external", nargs="*", default=[],
                    help="models trained by external processes: commit each once exported")
    ap.add_argument("--external-pids", nargs="*", type=int, default=[],
                    help="training processes started elsewhere: they count against --jobs while alive")
    a = ap.parse_args()

    def external_alive():
        n = 0
        for pid in a.external_pids:
            try:
                os.kill(pid, 0)
                n += 1
            except OSError:
                pass
        return n

    def exported(name):
        return os.path.exists(os.path.join(HERE, "results", f"{name}.json"))
    names = a.models if (a.models or a.analyse_only) else [f"{t}_{r}" for r in ORDER for t in TYPES]
    pending = [("train", n) for n in names]
    # analyses of already existing models go after the first round of trainings
    for i, n in enumerate(a.analyse_only):
        pending.insert(min(len(pending), a.jobs + i), ("analyse", n))
    running = {}
    os.makedirs(os.path.join(ROOT, "tools", "work", "logs"), exist_ok=True)
    to_commit = list(a.commit_external)
    while pending or running or to_commit:
        for n in list(to_commit):
            if exported(n):
                time.sleep(5)
                commit(n)
                to_commit.remove(n)
        for job, p in list(running.items()):
            if p.poll() is not None:
                del running[job]
                log("finished", job, "rc", p.returncode)
                if job[0] == "train" and p.returncode == 0:
                    if a.commit:
                        commit(job[1])
                    if a.analyse:
                        pending.append(("analyse", job[1]))
        for job in list(pending):
            if len(running) + external_alive() >= a.jobs:
                break
            kind, n = job
            t, r = n.split("_")
            if kind == "train":
                src, minutes = PLAN[r]
                dep = f"{t}_{src}" if src else None
                if dep and (("train", dep) in pending or ("train", dep) in running or not exported(dep)):
                    continue
                cmd = ["nice", "-n", "10", sys.executable, os.path.join(HERE, "train.py"), t, r,
                       "--minutes", str(minutes * a.scale)]
                if dep:
                    cmd += ["--init", os.path.join(ROOT, "resources", "models", f"{dep}.json"),
                            "--streams", str(a.warm_streams), "--batch", str(min(64, a.warm_streams)),
                            "--test-samples", "120000"]
            else:
                if ("train", n) in pending or ("train", n) in running or not exported(n):
                    continue
                cmd = ["nice", "-n", "10", sys.executable, os.path.join(HERE, "report.py"), "--analyse-only", n]
            logf = open(os.path.join(ROOT, "tools", "work", "logs", f"{n}.{kind}.log"), "w")
            running[job] = subprocess.Popen(cmd, stdout=logf, stderr=subprocess.STDOUT, cwd=HERE)
            pending.remove(job)
            log("started", job, " ".join(cmd[3:]))
        time.sleep(5)


if __name__ == "__main__":
    main()
