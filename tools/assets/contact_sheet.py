#!/usr/bin/python3
"""Renders one PNG for people to look at: the panel with every control at its
default value (full size and at the editor's default 0.35 scale), the panel
once more with every control moved away from its default, and every frame of
every strip and two-state image.

    /usr/bin/python3 tools/assets/contact_sheet.py [out.png]      (default: out/contact_sheet.png)
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import panel_layout as L  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
IMAGES = os.path.join(ROOT, "resources", "images")
FONT_OWN = os.path.join(ROOT, "resources", "fonts", "Vogie-SemiBoldExpanded.ttf")
LABEL_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

SHEET_BG = (96, 98, 102)


def image(name):
    return Image.open(os.path.join(IMAGES, name)).convert("RGBA")


def frame(strip, n, k):
    fh = strip.height // n
    return strip.crop((0, k * fh, strip.width, (k + 1) * fh))


def place(panel, img, rect):
    x, y, w, h = rect
    if (w, h) != img.size:
        img = img.resize((w, h), Image.BILINEAR)
    layer = Image.new("RGBA", panel.size, (0, 0, 0, 0))
    layer.paste(img, (x, y))
    return Image.alpha_composite(panel, layer)


def editor(moved=False):
    """The editor's children painted over the background, in their stacking order:
    at their defaults, or moved (knobs at three quarters of their range, the
    selectors at their last position, switches flipped, preset buttons held,
    meters showing a level and the clip light on)."""
    panel = image("DUN_A_backF.png")
    cache = {}

    def strip(name):
        if name not in cache:
            cache[name] = image(name)
        return cache[name]

    for param, name, rect, lo, hi, default in L.KNOBS:
        value = default
        if moved:
            value = hi if L.STRIPS[name]["frames"] <= 5 else lo + 0.75 * (hi - lo)
        k = L.strip_frame_for(name, lo, hi, value)
        panel = place(panel, frame(strip(name), L.STRIPS[name]["frames"], k), rect)

    # The preset box shows the current preset's name in the preset font.
    d = ImageDraw.Draw(panel)
    bx, by, bw, bh = L.PRESET_BOX
    f = ImageFont.truetype(FONT_OWN, 30)
    d.text((bx + 12, by + bh / 2), "Default", font=f, fill=(236, 236, 236, 255), anchor="lm")
    ax, ay = bx + bw - 30, by + bh / 2
    d.polygon([(ax - 9, ay - 4), (ax + 9, ay - 4), (ax, ay + 6)], fill=(236, 236, 236, 255))

    # Meters: at level 0 both bars show frame 0 (empty) and the clip light is
    # off. Moved: the light's 4 x 2 image is scaled by 8 to the top of the meter,
    # the peak bar drawn at half opacity, the RMS bar over it.
    if moved:
        for (x, y, w, h), peak, rms in zip(L.METERS, (0.45, 0.3), (0.25, 0.15)):
            panel = place(panel, strip("clip_led.png").resize((32, 16), Image.NEAREST), (x, y + 2, 32, 16))
            bar = frame(strip("meter_led.png"), 141, min(int(282 * peak), 140))
            bar.putalpha(bar.getchannel("A").point(lambda a: a // 2))
            panel = place(panel, bar, (x, y, w, h))
            panel = place(panel, frame(strip("meter_led.png"), 141, min(int(282 * rms), 140)), (x, y, w, h))

    for name, (x, y, w, h) in L.PRESET_BUTTONS:
        panel = place(panel, frame(strip(name), 2, 1 if moved else 0), (x, y, w, h // 2))
    for param, name, rect, on in L.SWITCHES:
        panel = place(panel, frame(strip(name), 2, 1 if on != moved else 0), rect)
    return panel


def contact_sheet(out):
    at_defaults = editor()
    moved = editor(moved=True)
    small = at_defaults.resize((int(L.PANEL_W * 0.35), int(L.PANEL_H * 0.35)), Image.LANCZOS)

    label_font = ImageFont.truetype(LABEL_FONT, 22)
    thumb_h = 64
    col_x = L.PANEL_W + 40
    col_w = 1500
    blocks = []
    for name, info in L.STRIPS.items():
        if name == "DUN_A_backF.png":
            continue
        blocks.append((name, info))

    # Lay the strip frames out in rows of thumbnails.
    layout = []
    y = 40 + small.height + 60
    for name, info in blocks:
        n = info["frames"]
        fw, fh = info["frame"]
        scale = thumb_h / fh if fh > thumb_h or name.endswith("60x60.png") or fh < 16 else 1.0
        if name == "meter_led.png":
            scale = 0.5
        if name == "clip_led.png":
            scale = 12
        tw, th = max(1, round(fw * scale)), max(1, round(fh * scale))
        per_row = max(1, (col_w - 10) // (tw + 6))
        rows = math.ceil(n / per_row)
        layout.append((name, info, tw, th, per_row, y))
        y += 34 + rows * (th + 6) + 16

    height = max(2 * L.PANEL_H + 120, y + 20)
    sheet = Image.new("RGBA", (col_x + col_w + 20, height), SHEET_BG + (255,))
    d = ImageDraw.Draw(sheet)
    d.text((20, 8), "Panel at defaults, scale 1.0", font=label_font, fill=(255, 255, 255, 255))
    sheet.paste(at_defaults, (20, 40))
    d.text((20, L.PANEL_H + 68), "Panel with every control moved, meters showing a level, clip light on",
           font=label_font, fill=(255, 255, 255, 255))
    sheet.paste(moved, (20, L.PANEL_H + 100))
    d.text((col_x, 8), "Panel at defaults, scale 0.35", font=label_font, fill=(255, 255, 255, 255))
    sheet.paste(small, (col_x, 40))

    for name, info, tw, th, per_row, y0 in layout:
        n = info["frames"]
        d.text((col_x, y0), f"{name}: {n} frame{'s' if n > 1 else ''} of {info['frame'][0]} x {info['frame'][1]}",
               font=label_font, fill=(255, 255, 255, 255))
        strip = image(name)
        for k in range(n):
            fr = frame(strip, n, k).resize((tw, th), Image.NEAREST if name in ("meter_led.png", "clip_led.png") else Image.LANCZOS)
            cx = col_x + (k % per_row) * (tw + 6)
            cy = y0 + 34 + (k // per_row) * (th + 6)
            bgtile = Image.new("RGBA", (tw, th), (38, 40, 43, 255))
            sheet.paste(Image.alpha_composite(bgtile, fr), (cx, cy))

    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    sheet.convert("RGB").save(out)
    print(out, sheet.size)


if __name__ == "__main__":
    contact_sheet(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "out", "contact_sheet.png"))
