"""Writes the 20 all-zero placeholder model files (pass-through models)."""
import os
import sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model_json import TYPES, RATES, dumps, zero_state, validate

out = sys.argv[1] if len(sys.argv) > 1 else "resources/models"
os.makedirs(out, exist_ok=True)
for r in RATES:
    for t in TYPES:
        text = dumps(zero_state())
        validate(text)
        with open(os.path.join(out, f"{t}_{r}.json"), "w") as f:
            f.write(text)
