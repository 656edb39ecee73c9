#!/usr/bin/python3
"""Builds resources/fonts/Vogie-SemiBoldExpanded.ttf from Debian's DejaVu Sans Bold.

The preset bar wants a wide, heavy face. DejaVu Sans Bold is freely licensed and
ships with Debian (fonts-dejavu-core); we widen it horizontally, keep the
scripts a preset name is likely to use, and give it a family name of its own,
which the Bitstream Vera licence asks of modified versions.

Run with Debian's interpreter: /usr/bin/python3 tools/assets/make_font.py
"""
import os
import sys

# fontforge reads the build time when it starts: a fixed one keeps the file
# byte-identical from run to run.
os.environ.setdefault("SOURCE_DATE_EPOCH", "1700000000")

import fontforge  # noqa: E402
import psMat  # noqa: E402

SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TARGET = os.path.join(ROOT, "resources", "fonts", "Vogie-SemiBoldExpanded.ttf")

WIDEN = 1.18  # horizontal stretch that gives the "expanded" look

# Latin with its extensions, Greek, Cyrillic, punctuation, currency and a few symbols.
KEEP_RANGES = [(0x0020, 0x024F), (0x0370, 0x03FF), (0x0400, 0x04FF),
               (0x2000, 0x206F), (0x20A0, 0x20CF), (0x2100, 0x215F),
               (0x2190, 0x21FF), (0x2212, 0x2212), (0xFB00, 0xFB06)]


def keep(codepoint):
    return any(lo <= codepoint <= hi for lo, hi in KEEP_RANGES)


def main():
    font = fontforge.open(SOURCE)

    font.selection.none()
    for glyph in font.glyphs():
        if glyph.unicode >= 0 and not keep(glyph.unicode):
            font.selection.select(("more",), glyph.glyphname)
    font.clear()
    # Unencoded glyphs that nothing references any more (ligature parts and
    # variants of dropped scripts) go too.
    font.selection.none()
    for glyph in font.glyphs():
        if glyph.unicode < 0 and glyph.glyphname not in (".notdef", ".null", "nonmarkingreturn"):
            font.selection.select(("more",), glyph.glyphname)
    font.clear()

    # Composite glyphs (accented letters) would keep their components' old
    # outlines under the stretch; making them plain outlines first widens them too.
    font.selection.all()
    font.unlinkReferences()
    font.transform(psMat.scale(WIDEN, 1.0))
    font.round()

    font.familyname = "Vogie"
    font.fontname = "Vogie-SemiBoldExpanded"
    font.fullname = "Vogie SemiBold Expanded"
    font.weight = "SemiBold"
    font.os2_weight = 600
    font.os2_width = 7  # expanded
    font.version = "1.000"
    font.copyright = (font.copyright + "\n"
                      "Vogie: widened from DejaVu Sans Bold; "
                      "see LICENSE-DejaVu.txt beside this font.")
    # Drop DejaVu's names from the name table so that nothing calls this font DejaVu.
    names = []
    for lang, key, value in font.sfnt_names:
        if key in ("Copyright", "License", "License URL"):
            names.append((lang, key, value))
    font.sfnt_names = tuple(names)
    font.appendSFNTName("English (US)", "Family", "Vogie")
    font.appendSFNTName("English (US)", "SubFamily", "SemiBold Expanded")
    font.appendSFNTName("English (US)", "Fullname", "Vogie SemiBold Expanded")
    font.appendSFNTName("English (US)", "PostScriptName", "Vogie-SemiBoldExpanded")
    font.appendSFNTName("English (US)", "UniqueID", "Vogie SemiBold Expanded 1.000")
    font.appendSFNTName("English (US)", "Version", "Version 1.000")

    font.generate(TARGET, flags=("opentype", "omit-instructions"))
    print(TARGET, os.path.getsize(TARGET))


if __name__ == "__main__":
    sys.exit(main())
