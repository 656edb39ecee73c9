#!/usr/bin/python3
"""Draws every editor image into resources/images/.

Deterministic: the same script gives the same PNG bytes (no time stamps, no
unseeded noise). Everything is drawn at a multiple of its final size and
scaled down, which gives smooth edges without antialiased primitives.

Run with Debian's interpreter: /usr/bin/python3 tools/assets/make_images.py [name ...]
"""
import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import panel_layout as L  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "resources", "images")
FONT_OWN = os.path.join(ROOT, "resources", "fonts", "Vogie-SemiBoldExpanded.ttf")
FONT_COND = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"


# ----------------------------------------------------------------------------------------------
# helpers

def save(img, name):
    path = os.path.join(OUT, name)
    # No text chunks, fixed compression: identical bytes on every run.
    img.save(path, format="PNG", optimize=True)
    print(f"{name:28s} {img.size[0]:5d} x {img.size[1]:6d}  {os.path.getsize(path):9d} bytes")


def down(img, size):
    """Scales a supersampled image down by area averaging (no ringing, so flat
    colours keep their exact values); Pillow premultiplies alpha for this."""
    return img.resize(size, Image.BOX)


def stack(frames):
    w, h = frames[0].size
    strip = Image.new(frames[0].mode, (w, h * len(frames)), (0, 0, 0, 0))
    for i, f in enumerate(frames):
        strip.paste(f, (0, i * h))
    return strip


def font(size, path=FONT_OWN):
    return ImageFont.truetype(path, int(round(size)))


def polar(cx, cy, r, deg):
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def rgba_from_arrays(rgb, alpha):
    arr = np.dstack([np.clip(rgb, 0, 255), np.clip(alpha, 0, 255)]).astype(np.uint8)
    return Image.fromarray(arr, "RGBA")


def grid(w, h, cx, cy):
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    dx, dy = xx + 0.5 - cx, yy + 0.5 - cy
    return dx, dy, np.hypot(dx, dy)


def disc_alpha(r, radius, soft=1.0):
    return np.clip((radius - r) / soft + 0.5, 0.0, 1.0)


def over(dst, src):
    """Composites src over dst (both RGBA Images of one size)."""
    return Image.alpha_composite(dst, src)


# ----------------------------------------------------------------------------------------------
# rotary knobs with a pointer

KNOB_STYLES = {
    # cap colour, pointer colour, skirt colour, number of skirt ridges
    "RedKnob.png": dict(cap=(168, 32, 30), pointer=(245, 238, 225), skirt=(26, 26, 28), ridges=48),
    "GREENKNOB.png": dict(cap=(46, 118, 84), pointer=(240, 240, 232), skirt=(26, 27, 28), ridges=40),
    "WhiteKnob.png": dict(cap=(222, 220, 210), pointer=(20, 20, 22), skirt=(30, 30, 32), ridges=36),
    "SmallGreenKnob.png": dict(cap=(46, 118, 84), pointer=(240, 240, 232), skirt=(26, 27, 28), ridges=24),
    "DriveTypeKnob.png": dict(cap=(58, 60, 64), pointer=(240, 236, 225), skirt=(20, 20, 22), ridges=24),
    "whitesmall.png": dict(cap=(222, 220, 210), pointer=(20, 20, 22), skirt=(30, 30, 32), ridges=24),
}


class KnobPainter:
    """Paints one knob look at any angle; fixed lighting from the upper left."""

    def __init__(self, strip, ss=3):
        info = L.STRIPS[strip]
        self.style = KNOB_STYLES[strip]
        self.fw, self.fh = info["frame"]
        self.ss = ss
        self.W, self.H = self.fw * ss, self.fh * ss
        self.cx, self.cy = info["centre"][0] * ss, info["centre"][1] * ss
        self.R = info["radius"] * ss
        self.dx, self.dy, self.r = grid(self.W, self.H, self.cx, self.cy)
        self.theta = np.degrees(np.arctan2(self.dx, -self.dy))  # clockwise from up
        self._static()

    def _static(self):
        R = self.R
        # Soft drop shadow, offset down and to the right.
        sh = Image.new("L", (self.W, self.H), 0)
        d = ImageDraw.Draw(sh)
        off = 0.07 * R
        d.ellipse([self.cx - R + off * 0.5, self.cy - R + off, self.cx + R + off * 0.5, self.cy + R + off * 1.6], fill=170)
        sh = sh.filter(ImageFilter.GaussianBlur(0.10 * R))
        self.shadow = np.asarray(sh, dtype=np.float64)
        # Lighting term shared by skirt and cap: brighter towards the upper left.
        nx, ny = self.dx / R, self.dy / R
        self.light = np.clip(-0.55 * nx - 0.75 * ny, -1, 1)

    def paint(self, angle):
        R = self.R
        st = self.style
        skirt_r = R
        cap_r = 0.80 * R
        r, th = self.r, self.theta
        # Shadow on the panel.
        rgb = np.zeros((self.H, self.W, 3))
        alpha = self.shadow.copy()

        # Skirt: dark knurled ring; ridges turn with the knob, light stays put.
        ridges = 0.5 + 0.5 * np.cos(np.radians(th - angle) * st["ridges"])
        shade = 1.0 + 0.55 * self.light
        skirt = np.array(st["skirt"], dtype=np.float64)
        srgb = skirt[None, None, :] * shade[..., None] * (0.75 + 0.45 * ridges[..., None]) + 10 * ridges[..., None]
        # Bevel: bright upper-left rim.
        rim = np.clip(1 - np.abs(r - (skirt_r - 0.035 * R)) / (0.035 * R), 0, 1) * np.clip(self.light, 0, 1)
        srgb += 90 * rim[..., None]
        a_sk = disc_alpha(r, skirt_r, self.ss)
        rgb = rgb * (1 - a_sk[..., None]) + srgb * a_sk[..., None]
        alpha = alpha * (1 - a_sk) + 255 * a_sk

        # Step between skirt and cap: a dark groove.
        groove = np.clip(1 - np.abs(r - cap_r) / (0.03 * R), 0, 1)
        rgb *= (1 - 0.6 * groove)[..., None]

        # Cap: coloured dome with a wide soft highlight and a darker lower edge.
        cap = np.array(st["cap"], dtype=np.float64)
        rr = np.clip(r / cap_r, 0, 1)
        dome = 1.0 + 0.22 * self.light * (0.4 + 0.6 * rr) - 0.18 * rr ** 3
        crgb = cap[None, None, :] * dome[..., None]
        hx, hy = self.cx - 0.30 * cap_r, self.cy - 0.38 * cap_r
        hl = np.exp(-(((self.dx + self.cx - hx) ** 2 + (self.dy + self.cy - hy) ** 2) / (2 * (0.38 * cap_r) ** 2)))
        crgb += 70 * hl[..., None]
        # Faint concentric machining rings.
        crgb *= (1 + 0.025 * np.sin(r / (0.018 * R)))[..., None]
        a_cap = disc_alpha(r, cap_r, self.ss)
        rgb = rgb * (1 - a_cap[..., None]) + crgb * a_cap[..., None]

        img = rgba_from_arrays(rgb, alpha)

        # Pointer: a bold line from near the centre to the cap's edge, with a
        # thin dark outline so it reads on every cap colour.
        d = ImageDraw.Draw(img)
        pc = tuple(st["pointer"])
        w = max(2, int(0.085 * R))
        p0 = polar(self.cx, self.cy, 0.22 * cap_r, angle)
        p1 = polar(self.cx, self.cy, 0.94 * cap_r, angle)
        outline = (0, 0, 0, 110) if sum(pc) > 300 else (255, 255, 255, 60)
        d.line([p0, p1], fill=outline, width=w + 2 * self.ss)
        d.line([p0, p1], fill=pc + (255,), width=w)
        for p in (p0, p1):
            d.ellipse([p[0] - w / 2, p[1] - w / 2, p[0] + w / 2, p[1] + w / 2], fill=pc + (255,))
        # Skirt index mark, same angle.
        q0 = polar(self.cx, self.cy, 0.86 * R, angle)
        q1 = polar(self.cx, self.cy, 0.99 * R, angle)
        d.line([q0, q1], fill=(235, 235, 230, 255), width=max(2, int(0.04 * R)))
        return down(img, (self.fw, self.fh))


def pointer_strip(name):
    info = L.STRIPS[name]
    painter = KnobPainter(name)
    frames = [painter.paint(L.position_angle(name, k)) for k in range(info["frames"])]
    save(stack(frames), name)


# ----------------------------------------------------------------------------------------------
# small arc knobs (trims and mix)

SMALL_SS = 8


def small_knob_base(ss=SMALL_SS):
    """64 x 64 knob body with light straight from above, so that a mirrored
    frame is still lit the same way."""
    W = 64 * ss
    c = 32 * ss
    dx, dy, r = grid(W, W, c, c)
    R = L.STRIPS["knob.png"]["radius"] * ss
    ring_r = L.SMALL_RING_RADIUS * ss
    rgb = np.zeros((W, W, 3))
    alpha = np.zeros((W, W))
    # Arc track: a dark groove ring.
    track = np.clip(1 - np.abs(r - (ring_r - 2.5 * ss)) / (2.6 * ss), 0, 1)
    rgb += np.array([14, 15, 16])[None, None, :] * track[..., None]
    alpha = np.maximum(alpha, 200 * track)
    # Body.
    light = np.clip(-dy / R, -1, 1)
    body = np.array([44, 46, 50], dtype=np.float64)[None, None, :] * (1 + 0.45 * light[..., None])
    rim = np.clip(1 - np.abs(r - (R - 1.2 * ss)) / (1.2 * ss), 0, 1) * np.clip(light, 0, 1)
    body += 70 * rim[..., None]
    a_b = disc_alpha(r, R, ss)
    shadow = disc_alpha(np.hypot(dx, dy - 1.5 * ss), R + 1.5 * ss, 3 * ss) * 120
    alpha = np.maximum(alpha, shadow)
    rgb = rgb * (1 - a_b[..., None]) + body * a_b[..., None]
    alpha = alpha * (1 - a_b) + 255 * a_b
    return rgb, alpha, (dx, dy, r), R, ring_r


ARC_COLOUR = np.array([120, 232, 196], dtype=np.float64)


def small_knob_frame(start, end, pointer, ss=SMALL_SS):
    """Arc from start to end degrees (clockwise from up) and the pointer angle."""
    rgb, alpha, (dx, dy, r), R, ring_r = small_knob_base(ss)
    th = np.degrees(np.arctan2(dx, -dy))
    lo, hi = min(start, end), max(start, end)
    if hi - lo > 1e-9:
        # Soft angular edges, measured as arc length in pixels.
        edge = np.minimum(th - lo, hi - th) * math.pi / 180 * r / ss
        inside = np.clip(edge + 0.5, 0, 1)
        band = np.clip(1 - np.abs(r - (ring_r - 2.5 * ss)) / (2.2 * ss), 0, 1)
        a = inside * band
        glow = np.clip(1 - np.abs(r - (ring_r - 2.5 * ss)) / (5 * ss), 0, 1) * inside * 0.35
        a = np.maximum(a, glow)
        rgb = rgb * (1 - a[..., None]) + ARC_COLOUR[None, None, :] * a[..., None]
        alpha = np.maximum(alpha, 255 * a)
    img = rgba_from_arrays(rgb, alpha)
    d = ImageDraw.Draw(img)
    c = 32 * ss
    p0 = polar(c, c, 0.25 * R, pointer)
    p1 = polar(c, c, 0.86 * R, pointer)
    d.line([p0, p1], fill=(236, 236, 232, 255), width=int(2.6 * ss))
    for p in (p0, p1):
        d.ellipse([p[0] - 1.3 * ss, p[1] - 1.3 * ss, p[0] + 1.3 * ss, p[1] + 1.3 * ss], fill=(236, 236, 232, 255))
    return down(img, (64, 64))


def small_strips():
    a0, a1 = L.STRIPS["knob.png"]["sweep"]
    forward = [small_knob_frame(a0, a0 + (a1 - a0) * k / 59, a0 + (a1 - a0) * k / 59) for k in range(60)]
    save(stack(forward), "knob.png")
    save(stack(forward[::-1]), "knob_reverse.png")
    half = []
    for k in range(65):
        a = a0 * k / 64  # grows counter-clockwise from the top
        half.append(small_knob_frame(a, 0.0, a))
    mirrored = [f.transpose(Image.FLIP_LEFT_RIGHT) for f in half]
    save(stack(half + mirrored), "knob_bidirectional.png")


# ----------------------------------------------------------------------------------------------
# meter strip and clip light

METER_TEAL = (0, 225, 163)
METER_GREY = (176, 183, 179)
METER_TEAL_ROWS = 88  # rows from the top that stay pure teal


def meter_row_colour(row):
    """Colour of a row counted from the top of a 140-row frame."""
    if row <= METER_TEAL_ROWS:
        return METER_TEAL
    u = (row - METER_TEAL_ROWS) / (139 - METER_TEAL_ROWS)
    return tuple(int(round(a + (b - a) * u)) for a, b in zip(METER_TEAL, METER_GREY))


def meter_led():
    arr = np.zeros((141 * 140, 4, 4), dtype=np.uint8)
    for k in range(141):
        for row in range(140 - k, 140):
            arr[k * 140 + row, :, :3] = meter_row_colour(row)
            arr[k * 140 + row, :, 3] = 255
    save(Image.fromarray(arr, "RGBA"), "meter_led.png")


def clip_led():
    img = Image.new("RGB", (4, 2))
    img.putdata([(255, 72, 72)] * 3 + [(200, 65, 66)] + [(227, 68, 68)] * 3 + [(171, 60, 61)])
    save(img, "clip_led.png")


# ----------------------------------------------------------------------------------------------
# switches

def key_frame(lamp, lit, ss=6):
    """100 x 87: dark square key with rounded corners around a lamp window."""
    W, H = 100 * ss, 87 * ss
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    # Shadow.
    sh = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    ImageDraw.Draw(sh).rounded_rectangle([19 * ss, 9 * ss, 83 * ss, 81 * ss], 11 * ss, fill=(0, 0, 0, 170))
    sh = sh.filter(ImageFilter.GaussianBlur(3 * ss))
    img = over(img, sh)
    # Key body with vertical gradient and bevel.
    x0, y0, x1, y1 = 18 * ss, 6 * ss, 82 * ss, 78 * ss
    dx, dy, _ = grid(W, H, W / 2, H / 2)
    g = np.clip((dy + 36 * ss) / (72 * ss), 0, 1)
    body = np.stack([48 - 22 * g, 50 - 22 * g, 54 - 22 * g], axis=-1)
    mask = Image.new("L", (W, H), 0)
    ImageDraw.Draw(mask).rounded_rectangle([x0, y0, x1, y1], 10 * ss, fill=255)
    bimg = rgba_from_arrays(body, np.asarray(mask, dtype=np.float64))
    img = over(img, bimg)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([x0, y0, x1, y1], 10 * ss, outline=(92, 95, 100, 255), width=int(1.4 * ss))
    d.rounded_rectangle([x0 + 4 * ss, y0 + 4 * ss, x1 - 4 * ss, y1 - 4 * ss], 7 * ss, outline=(22, 23, 25, 255), width=int(1.2 * ss))
    # Lamp window.
    wx0, wy0, wx1, wy1 = 31 * ss, 33 * ss, 69 * ss, 51 * ss
    if lit:
        glow = Image.new("RGBA", (W, H), (0, 0, 0, 0))
        ImageDraw.Draw(glow).rounded_rectangle([wx0 - 4 * ss, wy0 - 4 * ss, wx1 + 4 * ss, wy1 + 4 * ss], 6 * ss, fill=lamp + (150,))
        glow = glow.filter(ImageFilter.GaussianBlur(5 * ss))
        img = over(img, glow)
        d = ImageDraw.Draw(img)
        d.rounded_rectangle([wx0, wy0, wx1, wy1], 3 * ss, fill=lamp + (255,), outline=(20, 20, 20, 255), width=int(1.0 * ss))
        hl = tuple(min(255, c + 14) for c in lamp)
        d.rounded_rectangle([wx0 + 4 * ss, wy0 + 3 * ss, wx1 - 4 * ss, wy0 + 7 * ss], 2 * ss, fill=hl + (255,))
    else:
        d.rounded_rectangle([wx0, wy0, wx1, wy1], 3 * ss, fill=(89, 97, 95, 255), outline=(20, 20, 20, 255), width=int(1.0 * ss))
        d.rounded_rectangle([wx0 + 4 * ss, wy0 + 3 * ss, wx1 - 4 * ss, wy0 + 6 * ss], 2 * ss, fill=(104, 112, 110, 255))
    return down(img, (100, 87))


def switch_images():
    cream = (239, 225, 183)
    violet = (235, 204, 241)
    save(stack([key_frame(cream, False), key_frame(cream, True)]), "SwitchOnOff.png")
    save(stack([key_frame(violet, False), key_frame(violet, True)]), "ultrX.png")


def power_frame(lit, ss=6):
    W, H = 119 * ss, 114 * ss
    cx, cy = 59.5 * ss, 57 * ss
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    sh = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    ImageDraw.Draw(sh).ellipse([cx - 50 * ss, cy - 47 * ss, cx + 52 * ss, cy + 55 * ss], fill=(0, 0, 0, 180))
    img = over(img, sh.filter(ImageFilter.GaussianBlur(3 * ss)))
    dx, dy, r = grid(W, H, cx, cy)
    R = 49 * ss
    light = np.clip((-0.5 * dx - 0.8 * dy) / R, -1, 1)
    ridges = 0.5 + 0.5 * np.cos(np.arctan2(dx, dy) * 60)
    bez = np.stack([22 + 16 * light + 6 * ridges] * 3, axis=-1)
    img = over(img, rgba_from_arrays(bez, 255 * disc_alpha(r, R, ss)))
    inner = np.stack([12 - 8 * light] * 3, axis=-1)
    img = over(img, rgba_from_arrays(inner, 255 * disc_alpha(r, 37 * ss, ss)))
    # Lens.
    lr = 30 * ss
    if lit:
        base = np.array([215, 66, 54], dtype=np.float64)
        hot = np.array([230, 125, 112], dtype=np.float64)
        t = np.clip(1 - r / lr, 0, 1) ** 1.5
        lens = base[None, None, :] * (1 - t[..., None]) + hot[None, None, :] * t[..., None]
        glow = Image.new("RGBA", (W, H), (0, 0, 0, 0))
        ImageDraw.Draw(glow).ellipse([cx - 40 * ss, cy - 40 * ss, cx + 40 * ss, cy + 40 * ss], fill=(230, 70, 50, 120))
        img = over(img, glow.filter(ImageFilter.GaussianBlur(6 * ss)))
    else:
        base = np.array([92, 22, 20], dtype=np.float64)
        lens = base[None, None, :] * (1 + 0.35 * light[..., None])
    # Fresnel rings.
    lens = lens * (1 - 0.06 * (0.5 + 0.5 * np.sin(r / (2.2 * ss))))[..., None]
    img = over(img, rgba_from_arrays(lens, 255 * disc_alpha(r, lr, ss)))
    # Specular highlight.
    specular = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    ImageDraw.Draw(specular).ellipse([cx - 20 * ss, cy - 24 * ss, cx + 2 * ss, cy - 10 * ss], fill=(255, 255, 255, 90 if lit else 50))
    img = over(img, specular.filter(ImageFilter.GaussianBlur(2 * ss)))
    d = ImageDraw.Draw(img)
    # Power symbol engraved on the lens.
    sym = (255, 235, 228, 230) if lit else (40, 10, 10, 220)
    rs = 12 * ss
    d.arc([cx - rs, cy - rs, cx + rs, cy + rs], -60, 240, fill=sym, width=int(3 * ss))
    d.line([cx, cy - 16 * ss, cx, cy - 2 * ss], fill=sym, width=int(3 * ss))
    return down(img, (119, 114))


def power_image():
    save(stack([power_frame(False), power_frame(True)]), "PowerOnOff.png")


# ----------------------------------------------------------------------------------------------
# preset buttons

def icon_frame(kind, colour, ss=8):
    W = 60 * ss
    img = Image.new("RGBA", (W, W), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    c = colour + (255,)
    lw = int(3.2 * ss)
    s = ss
    if kind == "save":
        # Floppy disk: body with a clipped corner, shutter and label.
        pts = [(16 * s, 15 * s), (38 * s, 15 * s), (45 * s, 22 * s), (45 * s, 45 * s), (16 * s, 45 * s)]
        d.line(pts + [pts[0]], fill=c, width=lw, joint="curve")
        d.rectangle([22 * s, 15 * s, 35 * s, 23 * s], outline=c, width=int(2.6 * s))
        d.rectangle([21 * s, 32 * s, 40 * s, 45 * s], outline=c, width=int(2.6 * s))
    elif kind == "delete":
        d.line([(15 * s, 20 * s), (45 * s, 20 * s)], fill=c, width=lw)
        d.line([(25 * s, 20 * s), (26 * s, 15 * s), (34 * s, 15 * s), (35 * s, 20 * s)], fill=c, width=int(2.6 * s), joint="curve")
        d.line([(18 * s, 20 * s), (20 * s, 46 * s), (40 * s, 46 * s), (42 * s, 20 * s)], fill=c, width=lw, joint="curve")
        for x in (25, 30, 35):
            d.line([(x * s, 26 * s), (x * s, 40 * s)], fill=c, width=int(2.4 * s))
    elif kind in ("left", "right"):
        pts = [(34 * s, 18 * s), (24 * s, 30 * s), (34 * s, 42 * s)]
        if kind == "right":
            pts = [(60 * s - x, y) for x, y in pts]
        d.line(pts, fill=c, width=int(4 * s), joint="curve")
        for p in (pts[0], pts[2]):
            d.ellipse([p[0] - 2 * s, p[1] - 2 * s, p[0] + 2 * s, p[1] + 2 * s], fill=c)
    return down(img, (60, 60))


def preset_buttons():
    icons = [("Save_60x60.png", "save", (119, 118, 118), (217, 217, 217)),
            ("Delete_60x60.png", "delete", (100, 99, 99), (255, 255, 255)),
            ("LeftPreset_60x60.png", "left", (119, 118, 118), (255, 255, 255)),
            ("RightPreset_60x60.png", "right", (119, 118, 118), (255, 255, 255))]
    for name, kind, up, dn in icons:
        save(stack([icon_frame(kind, up), icon_frame(kind, dn)]), name)


# ----------------------------------------------------------------------------------------------
# background

BG_SS = 2
PANEL = (37, 39, 42)
INK = (214, 210, 198)      # printed legends
INK_DIM = (150, 148, 140)
ACCENT = (0, 205, 150)     # matches the meter teal, used sparingly


class Panel:
    def __init__(self):
        self.ss = BG_SS
        W, H = L.PANEL_W * self.ss, L.PANEL_H * self.ss
        self.W, self.H = W, H
        rng = np.random.default_rng(20240611)
        # Brushed metal: horizontal streaks plus a soft vertical falloff.
        streak = rng.normal(0, 1, (H, 1)) * 1.6 + rng.normal(0, 1, (H, W)) * 0.9
        yy = np.linspace(0, 1, H)[:, None]
        base = np.array(PANEL, dtype=np.float64)[None, None, :] * (1.04 - 0.10 * yy)[..., None]
        rgb = base + streak[..., None]
        self.img = rgba_from_arrays(rgb, np.full((H, W), 255.0))
        self.d = ImageDraw.Draw(self.img)

    # coordinates are in design pixels
    def s(self, v):
        return v * self.ss

    def box(self, rect):
        x, y, w, h = rect
        return [self.s(x), self.s(y), self.s(x + w), self.s(y + h)]

    def text(self, xy, txt, size, fill=INK, anchor="mm", path=FONT_OWN, spacing=0):
        f = font(self.s(size), path)
        if spacing:
            # Letter-spaced legend.
            widths = [f.getlength(ch) for ch in txt]
            total = sum(widths) + self.s(spacing) * (len(txt) - 1)
            x = self.s(xy[0]) - (total / 2 if anchor[0] == "m" else (total if anchor[0] == "r" else 0))
            for ch, w in zip(txt, widths):
                self.d.text((x, self.s(xy[1])), ch, font=f, fill=fill, anchor="l" + anchor[1])
                x += w + self.s(spacing)
        else:
            self.d.text((self.s(xy[0]), self.s(xy[1])), txt, font=f, fill=fill, anchor=anchor)

    def line(self, pts, fill, width):
        self.d.line([(self.s(x), self.s(y)) for x, y in pts], fill=fill, width=max(1, int(round(self.s(width)))))

    def recess(self, rect, radius=18, depth=1.0, fill=None):
        """An engraved, slightly darker panel section."""
        x, y, w, h = rect
        layer = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
        ld = ImageDraw.Draw(layer)
        ld.rounded_rectangle(self.box(rect), self.s(radius), fill=fill or (0, 0, 0, int(60 * depth)))
        self.img = over(self.img, layer)
        self.d = ImageDraw.Draw(self.img)
        # Dark edge at top-left, light edge at bottom-right: a milled pocket.
        self.d.rounded_rectangle(self.box((x, y, w, h)), self.s(radius), outline=(14, 15, 16, 255), width=self.s(2))
        self.d.rounded_rectangle(self.box((x + 1.5, y + 2, w - 1.5, h - 1)), self.s(radius), outline=(70, 72, 76, 90), width=self.s(1))

    def screw(self, cx, cy, r=13):
        s = self.s
        self.d.ellipse([s(cx - r - 2), s(cy - r - 1), s(cx + r + 2), s(cy + r + 3)], fill=(12, 12, 13, 255))
        self.d.ellipse([s(cx - r), s(cy - r), s(cx + r), s(cy + r)], fill=(120, 122, 126, 255))
        self.d.ellipse([s(cx - r + 3), s(cy - r + 3), s(cx + r - 1), s(cy + r - 1)], fill=(88, 90, 94, 255))
        a = 35
        p0 = polar(cx, cy, r - 3, a)
        p1 = polar(cx, cy, r - 3, a + 180)
        self.line([p0, p1], (30, 30, 32, 255), 3.2)
        q0 = polar(cx, cy, r - 3, a + 90)
        q1 = polar(cx, cy, r - 3, a + 270)
        self.line([q0, q1], (30, 30, 32, 255), 3.2)

    def radial_text(self, cx, cy, gap_r, deg, txt, size, fill=INK, path=FONT_COND):
        """Puts a legend outside a circle: the side of its box nearest the centre
        sits at gap_r, whatever the angle."""
        f = font(self.s(size), path)
        l, t, r, b = f.getbbox(txt, anchor="mm")
        tw, th = (r - l) / self.ss, (b - t) / self.ss
        a = math.radians(deg)
        reach = gap_r + abs(math.sin(a)) * tw / 2 + abs(math.cos(a)) * th / 2
        x, y = polar(cx, cy, reach, deg)
        self.text((x, y), txt, size, fill, "mm", path)

    def knob_scale(self, strip, rect, labels, ticks=11, minor=True, size=22, gap=8):
        """Tick ring and printed values around a knob, on the knob's own sweep."""
        (cx, cy), r, _ = L.knob_geometry(strip, rect)
        a0, a1 = L.STRIPS[strip]["sweep"]
        tin = r * 1.08 + 3
        tout = r * 1.20 + 6
        for i in range(ticks):
            a = a0 + (a1 - a0) * i / (ticks - 1)
            major = labels is not None and (i in labels)
            self.line([polar(cx, cy, tin, a), polar(cx, cy, tout + (3 if major else 0), a)],
                      INK if major else INK_DIM, 3.5 if major else 2.5)
            if minor and i < ticks - 1:
                am = a + (a1 - a0) / (ticks - 1) / 2
                self.line([polar(cx, cy, tin, am), polar(cx, cy, tin + (tout - tin) * 0.5, am)], INK_DIM, 2)
        for i, txt in (labels or {}).items():
            a = a0 + (a1 - a0) * i / (ticks - 1)
            self.radial_text(cx, cy, tout + 3 + gap, a, txt, size)
        return (cx, cy), r

    def selector_labels(self, strip, rect, texts, size=24):
        """A tick and a legend at each detent of a stepped selector."""
        (cx, cy), r, _ = L.knob_geometry(strip, rect)
        for k, txt in enumerate(texts):
            a = L.position_angle(strip, k)
            self.line([polar(cx, cy, r + 6, a), polar(cx, cy, r + 18, a)], INK, 3.5)
            self.radial_text(cx, cy, r + 25, a, txt, size)
        return (cx, cy), r

    def finish(self):
        return down(self.img, (L.PANEL_W, L.PANEL_H)).convert("RGB")


def background():
    p = Panel()
    W = L.PANEL_W
    knobs = {k[0]: k for k in L.KNOBS}
    switches = {k[0]: k for k in L.SWITCHES}

    def title(x, y, txt, size=30, anchor="lm"):
        p.text((x, y), txt, size, (236, 232, 220), anchor, FONT_OWN, spacing=3)

    def legend(x, y, txt, size=19, fill=INK_DIM, anchor="mm", spacing=2):
        p.text((x, y), txt, size, fill, anchor, FONT_OWN, spacing=spacing)

    # --- top bar: name plate, preset bar, trims -------------------------------------------------
    p.recess((16, 14, W - 32, 190), radius=20, depth=1.6)
    p.text((58, 76), "DUNA", 78, (236, 232, 220), "lm", FONT_OWN, spacing=10)
    p.text((62, 146), "CHANNEL EQ  \u00b7  NEURAL DRIVE", 21, INK_DIM, "lm", FONT_OWN, spacing=2)
    bx, by, bw, bh = L.PRESET_BOX
    p.recess((bx - 6, by + 14, bw + 10, bh - 28), radius=10, fill=(8, 10, 11, 235))
    legend(bx + bw / 2, by + bh + 30, "PRESET", 19, spacing=3)
    for param, word in (("intrimKnob", "IN"), ("outtrimKnob", "OUT"), ("drymixKnob", "MIX")):
        _, strip, (x, y, w, h), *_ = knobs[param]
        cx, cy = x + w / 2, y + h / 2
        legend(cx, y + h + 22, word, 18, INK, spacing=1)
        # A centre tick for the trims, end ticks for the mix.
        if param == "drymixKnob":
            for a in (-135, 135):
                p.line([polar(cx, cy, 36, a), polar(cx, cy, 42, a)], INK_DIM, 2)
        else:
            p.line([polar(cx, cy, 36, 0), polar(cx, cy, 43, 0)], INK, 2.5)
    for sx, sy in ((1600, 60), (1600, 138)):
        p.screw(sx, sy, 11)

    # --- sections --------------------------------------------------------------------------------
    p.recess((30, 222, 540, 1046), radius=18)         # drive channel
    p.recess((30, 1282, 540, 476), radius=18)         # filters
    p.recess((30, 1772, 540, 108), radius=18)         # ultra
    p.recess((590, 222, 520, 822), radius=18)         # high frequency
    p.recess((590, 1058, 520, 822), radius=18)        # low frequency
    p.recess((1130, 222, 538, 822), radius=18)        # high mids
    p.recess((1130, 1058, 538, 822), radius=18)       # low mids

    # --- drive channel: power, meters, type, drive ---------------------------------------------------
    title(250, 282, "NEURAL")
    title(250, 322, "DRIVE", 30)
    legend(250, 362, "SATURATION STAGE", 15, INK_DIM, "lm", spacing=1)
    legend(139.5, 428, "POWER", 19, INK, spacing=2)

    mx0 = L.METERS[0][0] - 10
    mx1 = L.METERS[1][0] + L.METERS[1][2] + 10
    my0, my1 = L.METERS[0][1] - 10, L.METERS[0][1] + L.METERS[0][3] + 10
    p.recess((mx0, my0, mx1 - mx0, my1 - my0), radius=6, fill=(6, 7, 8, 245))
    for mx, my, mw, mh in L.METERS:
        p.d.rectangle(p.box((mx, my, mw, mh)), fill=(14, 16, 17, 255))
        # Unlit segments, so the bar reads as a meter when silent.
        for row in range(0, 140, 4):
            yy = my + mh - (row + 4) * mh / 140
            p.d.rectangle(p.box((mx + 3, yy + 1, mw - 6, mh / 140 * 4 - 1.6)), fill=(24, 31, 29, 255))
    legend(99, my1 + 20, "L", 17, INK, spacing=0)
    legend(143, my1 + 20, "R", 17, INK, spacing=0)
    legend(121, my0 - 26, "OUT", 16, INK_DIM, spacing=1)
    # dB scale on the left of the bars: row k lights at level k / 282.
    for db in (-6, -12, -18):
        k = 282 * 10 ** (db / 20)
        yy = L.METERS[0][1] + L.METERS[0][3] - k * L.METERS[0][3] / 140
        p.line([(mx0 - 12, yy), (mx0 - 3, yy)], INK_DIM, 2.5)
        p.text((mx0 - 15, yy), str(db), 16, INK_DIM, "rm", FONT_COND)

    param, strip, rect, *_ = knobs["driveTypeKnob"]
    (cx, cy), r = p.selector_labels(strip, rect, L.SELECTOR_LABELS[param], size=21)
    legend(cx, cy + r + 34, "TYPE", 18, INK_DIM, spacing=2)
    x, y, w, h = switches["DriveButton"][2]
    legend(x + w / 2, y + h + 13, "DRIVE IN", 17, INK_DIM, spacing=1)

    param, strip, rect, *_ = knobs["driveKnob"]
    (cx, cy), r = p.knob_scale(strip, rect, {i: str(i) for i in range(0, 11)}, ticks=11, size=24, minor=True)
    legend(cx, rect[1] + rect[3] + 4, "DRIVE", 28, INK, spacing=4)
    p.line([(60, 846), (540, 846)], (16, 17, 18, 255), 2)
    p.line([(60, 848), (540, 848)], (64, 66, 70, 255), 1)

    # --- filters -------------------------------------------------------------------------------------
    title(60, 1326, "FILTERS")
    param, strip, rect, *_ = knobs["hpKnob"]
    (cx, cy), r = p.knob_scale(strip, rect, {0: "20", 2: "40", 4: "60", 6: "80", 8: "100"}, ticks=9, size=16, gap=5)
    legend(110, cy, "HIGH", 20, INK, spacing=2)
    legend(110, cy + 26, "PASS", 20, INK, spacing=2)
    param, strip, rect, *_ = knobs["lpKnob"]
    (cx, cy), r = p.knob_scale(strip, rect, {0: "8K", 2: "11K", 4: "14K", 6: "17K", 8: "20K"}, ticks=9, size=16, gap=5)
    legend(110, cy, "LOW", 20, INK, spacing=2)
    legend(110, cy + 26, "PASS", 20, INK, spacing=2)
    x, y, w, h = switches["LPHPButton"][2]
    legend(x + w / 2, y + h + 13, "IN", 18, INK_DIM, spacing=2)

    # --- ultra ----------------------------------------------------------------------------------------
    x, y, w, h = switches["ultraButton"][2]
    title(x + w + 34, y + h / 2 - 12, "ULTRA", 30)
    legend(x + w + 34, y + h / 2 + 24, "OVERSAMPLED DRIVE", 16, INK_DIM, "lm", spacing=1)

    # --- the four bands -----------------------------------------------------------------------------
    bands = [
        ("HIGH", "FREQUENCY", 620, 282, "HFKnob", "HFFreqKnob", None, "HFButton",
         {0: "-16", 2: "-8", 4: "0", 6: "+8", 8: "+16"}),
        ("LOW", "FREQUENCY", 620, 1118, "LFKnob", "LFFreqKnob", None, "LFButton",
         {0: "-16", 2: "-8", 4: "0", 6: "+8", 8: "+16"}),
        ("HIGH", "MIDS", 1160, 282, "HMKnob", "HMFreqKnob", "HMQKnob", "HMButton",
         {0: "-10", 2: "-5", 4: "0", 6: "+5", 8: "+10"}),
        ("LOW", "MIDS", 1160, 1118, "LMKnob", "LMFreqKnob", "LMQKnob", "LMButton",
         {0: "-10", 2: "-5", 4: "0", 6: "+5", 8: "+10"}),
    ]
    for top, bottom, tx, ty, gain, freq, q, switch, gain_labels in bands:
        title(tx, ty, top)
        title(tx, ty + 40, bottom, 24)
        param, strip, rect, *_ = knobs[gain]
        big = strip == "GREENKNOB.png"
        (cx, cy), r = p.knob_scale(strip, rect, gain_labels, ticks=9, size=22 if big else 20)
        legend(cx, rect[1] + rect[3] + (2 if big else 4), "GAIN  dB", 17, INK_DIM, spacing=1)
        param, strip, rect, *_ = knobs[freq]
        (cx, cy), r = p.selector_labels(strip, rect, L.SELECTOR_LABELS[param], size=21)
        legend(cx, cy + r + (30 if strip == "SmallGreenKnob.png" else 58), "FREQ  Hz", 17, INK_DIM, spacing=1)
        if q:
            param, strip, rect, *_ = knobs[q]
            (cx, cy), r = p.knob_scale(strip, rect, None, ticks=7, minor=False)
            p.text(polar(cx, cy, r + 30, -135), "0.1", 15, INK_DIM, "mm", FONT_COND)
            p.text(polar(cx, cy, r + 30, 135), "1", 15, INK_DIM, "mm", FONT_COND)
            legend(cx, rect[1] + rect[3] + 6, "Q", 19, INK, spacing=0)
        x, y, w, h = switches[switch][2]
        legend(x + w / 2, y + h + 13, "IN", 18, INK_DIM, spacing=2)

    # --- footer ---------------------------------------------------------------------------------------
    p.text((W / 2, 1950), "DUNA", 40, (200, 196, 186), "mm", FONT_OWN, spacing=12)
    p.text((W / 2, 1998), "MIREL FORGE", 18, INK_DIM, "mm", FONT_OWN, spacing=5)
    for sx, sy in ((60, 1965), (W - 60, 1965)):
        p.screw(sx, sy)
    save(p.finish(), "DUN_A_backF.png")


ALL = {
    "pointer": lambda: [pointer_strip(n) for n in KNOB_STYLES],
    "small": small_strips,
    "meter": lambda: (meter_led(), clip_led()),
    "switches": lambda: (switch_images(), power_image()),
    "presets": preset_buttons,
    "background": background,
}


def main(argv):
    os.makedirs(OUT, exist_ok=True)
    for key in (argv or list(ALL)):
        ALL[key]()


if __name__ == "__main__":
    main(sys.argv[1:])
