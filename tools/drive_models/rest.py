"""Whether a model comes to rest under digital silence, checked by the
plug-in's own code: tools/model-rest (duna-model-rest) runs the model file
with the plug-in's kernels in float32 from the zero state and after program
material, and the model rests when its whole state repeats bit for bit after
at most 64 silent steps within one second.  A model that rests lets the
plug-in replay its output instead of computing it, so a silent track costs
next to nothing; one that does not costs what music costs.

usage: python3 rest.py MODEL.json ...   (builds duna-model-rest when missing)
"""
import os
import subprocess
import sys
import tempfile

from config import ROOT

BUILD = os.path.join(ROOT, "build")
TOOL = os.path.join(BUILD, "tools", "model-rest", "duna-model-rest")


def tool():
    if not os.path.exists(TOOL):
        if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
            raise SystemExit("rest check: configure the build first (tools/run-main.sh or tools/run-tests.sh)")
        subprocess.run(["cmake", "--build", BUILD, "--target", "duna-model-rest"], check=True,
                       stdout=subprocess.DEVNULL)
    return TOOL


def check_files(paths, rate=None):
    """(every file rests, the tool's report lines)."""
    cmd = [tool()] + (["--rate", str(rate)] if rate else []) + list(paths)
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode not in (0, 1):
        raise RuntimeError(r.stderr.strip())
    return r.returncode == 0, r.stdout.strip().splitlines()


def rests(net, rate_hz):
    """Whether a torch model (input scale folded, as exported) rests at rate_hz."""
    import net as N
    with tempfile.TemporaryDirectory() as d:
        p = os.path.join(d, "candidate.json")
        N.export(net, p)
        return check_files([p], rate=rate_hz)


if __name__ == "__main__":
    ok, lines = check_files(sys.argv[1:])
    print("\n".join(lines))
    sys.exit(0 if ok else 1)
