#!/usr/bin/python3
"""Writes the fuzzers' seed corpus: state blobs in the layout the processor
writes (JUCE's ValueTree stream), some well-formed, some damaged the ways the
state reader has to survive. Run from anywhere; writes into tests/fuzz/corpus."""

import pathlib
import struct

import facts

# In the order the parameter tree writes them: sorted by ID.
IDS = sorted(p["id"] for p in facts.parameters())


def cint(n):
    if n == 0:
        return b"\x00"
    magnitude = abs(n).to_bytes(4, "little").rstrip(b"\x00")
    return bytes([len(magnitude) | (0x80 if n < 0 else 0)]) + magnitude


def text(s):
    return s.encode() + b"\x00"


def v_double(x):
    return cint(9) + b"\x04" + struct.pack("<d", x)


def v_text(s):
    return cint(len(s.encode()) + 2) + b"\x05" + text(s)


def v_bool(b):
    return cint(1) + (b"\x02" if b else b"\x03")


def tree(type_, props=(), children=()):
    out = text(type_) + cint(len(props))
    for name, value in props:
        out += text(name) + value
    out += cint(len(children))
    for child in children:
        out += child
    return out


def param(pid, value=None):
    props = [("id", v_text(pid))]
    if value is not None:
        props.append(("value", v_double(value)))
    return tree("PARAM", props)


def state(values, name="Default", modified=False, root="DUNA"):
    return tree(root, [("Current_Selected_Preset", v_text(name)),
                       ("Preset_Has_Been_Modified", v_bool(modified))],
                [param(pid, values.get(pid, 0.5)) for pid in IDS])


def main():
    corpus = pathlib.Path(__file__).resolve().parents[2] / "tests" / "fuzz" / "corpus"
    plain = state({})
    seeds = {
        "plain": plain,
        "modified": state({"drymixKnob": 12.34567, "LFKnob": -3.0}, "My Preset", True),
        "root-only": tree("DUNA"),
        "other-root": state({}, root="ABC"),
        "cut-off": plain[:600],
        "no-value": tree("DUNA", [], [param("LFKnob")]),
        "nan": tree("DUNA", [], [param("drymixKnob", float("nan")), param("LFKnob", float("inf"))]),
        "nested-arrays": tree("DUNA", [("a", cint(9) + b"\x07" + cint(2) + v_bool(True)
                                         + cint(4) + b"\x07" + cint(1) + v_text("x"))]),
        "binary": tree("DUNA", [("b", cint(5) + b"\x08" + b"\x01\x02\x03\x04")]),
        "deep": b"".join(text("T") + cint(0) + cint(1) for _ in range(40)),
    }
    for target in ("state_blob", "preset_file"):
        folder = corpus / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, blob in seeds.items():
            (folder / name).write_bytes(blob)
    print(len(plain), "bytes in the plain seed")


if __name__ == "__main__":
    main()
