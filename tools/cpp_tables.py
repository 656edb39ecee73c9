"""Reads the tables that the plug-in's C++ sources hold, so that the Python
tools take parameter facts and control rectangles from the same place as the
plug-in: plugin/ParameterTable.h and editor/PanelLayout.h (one row per line)."""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent

_NUMBER = r"(-?[\d.]+)f?"


def _number(text):
    value = float(text)
    return int(value) if value.is_integer() else value


def parameters():
    """Every parameter in host order: dicts with id, name, switch, start, end,
    step and default."""
    row = re.compile(r'\{\s*"(\w+)",\s*"([^"]*)",\s*(true|false),\s*'
                     + r",\s*".join([_NUMBER] * 4) + r"\s*\}")
    found = []
    for line in (ROOT / "plugin" / "ParameterTable.h").read_text().splitlines():
        match = row.search(line)
        if match:
            ident, name, switch, *numbers = match.groups()
            start, end, step, default = (_number(n) for n in numbers)
            found.append(dict(id=ident, name=name, switch=switch == "true",
                              start=start, end=end, step=step, default=default))
    return found


def panel_places():
    """Control name -> (x, y, w, h) in the 1698 x 2050 design space."""
    row = re.compile(r'\{\s*"([^"]+)",\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)\s*\}')
    places = {}
    for line in (ROOT / "editor" / "PanelLayout.h").read_text().splitlines():
        match = row.search(line)
        if match:
            places[match.group(1)] = tuple(int(n) for n in match.groups()[1:])
    return places
