"""Model file writer/reader for the DUNA drive models (the plug-in's JSON model-file format).

Pure Python (no numpy/torch needed).
Every number is a float32 value widened to double and printed with Python's
repr (shortest text that reads back as the same double; exponent notation with
a two-digit exponent below 1e-4), items separated by ", " and keys by ": ",
all on one line.
"""
import json
import struct

HIDDEN = 40
MODEL_DATA = [
    ("model", "SimpleRNN"),
    ("input_size", 1),
    ("skip", 1),
    ("output_size", 1),
    ("unit_type", "LSTM"),
    ("num_layers", 1),
    ("hidden_size", HIDDEN),
    ("bias_fl", True),
]
KEYS = ["rec.weight_ih_l0", "rec.weight_hh_l0", "rec.bias_ih_l0",
        "rec.bias_hh_l0", "lin.weight", "lin.bias"]


def f32(x):
    """Round a Python number to the nearest float32 and return it as a double."""
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def _num(x):
    v = f32(x)
    if v != v or v in (float("inf"), float("-inf")):
        raise ValueError("non-finite weight")
    return repr(v)


def _arr(a):
    if isinstance(a, (list, tuple)):
        return "[" + ", ".join(_arr(e) for e in a) + "]"
    return _num(a)


def dumps(state):
    """state: dict key -> nested lists of numbers (shapes as the model-file format has them)."""
    md = ", ".join(json.dumps(k) + ": " + json.dumps(v) for k, v in MODEL_DATA)
    sd = ", ".join(json.dumps(k) + ": " + _arr(state[k]) for k in KEYS)
    return '{"model_data": {' + md + '}, "state_dict": {' + sd + '}}'


def validate(text):
    """Checks a model file text against the model-file format; raises on any problem."""
    assert "\n" not in text
    doc = json.loads(text)
    assert list(doc.keys()) == ["model_data", "state_dict"]
    assert list(doc["model_data"].items()) == [(k, v) for k, v in MODEL_DATA]
    sd = doc["state_dict"]
    assert list(sd.keys()) == KEYS
    shapes = {"rec.weight_ih_l0": (160, 1), "rec.weight_hh_l0": (160, 40),
              "rec.bias_ih_l0": (160,), "rec.bias_hh_l0": (160,),
              "lin.weight": (1, 40), "lin.bias": (1,)}
    n = 0
    for k, shp in shapes.items():
        a = sd[k]
        assert len(a) == shp[0], k
        rows = a if len(shp) == 2 else [a]
        for r in rows:
            if len(shp) == 2:
                assert len(r) == shp[1], k
            for v in r:
                assert isinstance(v, float), (k, v)
                assert f32(v) == v, (k, v)
                n += 1
    assert n == 6921, n
    return doc


def load_state(path):
    with open(path) as f:
        return validate(f.read())["state_dict"]


if __name__ == "__main__":
    import sys
    for p in sys.argv[1:]:
        with open(p) as f:
            validate(f.read())
        print("ok", p)
