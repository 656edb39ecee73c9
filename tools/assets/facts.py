"""The facts that the plug-in and the Python tools share, read from the JSON
files under facts/ that the plug-in's C++ tables are generated from
(facts/README.md). Standard library only."""
import json
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
FACTS = ROOT / "facts"


def _read(name):
    return json.loads((FACTS / name).read_text())


def parameters():
    """Every parameter in host order: dicts with id, name, switch, start, end,
    step and default."""
    return _read("parameters.json")


def panel_places():
    """Control name -> (x, y, w, h) in the 1698 x 2050 design space."""
    return {p["name"]: (p["x"], p["y"], p["w"], p["h"]) for p in _read("panel.json")}


def drive():
    """Drive types, rate families, the make-up table and the fixed high-pass."""
    return _read("drive.json")


def equaliser_bands():
    """Band name -> dict with its frequency knob's ID, the frequencies (Hz) at
    the knob's positions and the labels printed at them."""
    return _read("equaliser.json")["bands"]
