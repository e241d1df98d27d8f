#!/usr/bin/python3
"""Builds the Commodore fonts from the 8x8 glyphs drawn in glyphs.txt.

glyphs.txt holds two character sets ("set upper" and "set lower"), each a
list of glyphs "sc XX" (the screen code, 00-7F) followed by eight rows of
eight cells, '#' ink and '.' paper. Codes 80-FF are the reversed glyphs.
A third set, "set ascii", draws the printable ASCII characters that neither
Commodore set has, keyed by their ASCII code.

Every font also carries printable ASCII (U+0021-U+007E) at its own code
points, so that a terminal using it measures its cells by these glyphs and
shows plain text in them: digits and signs as their screen codes, capitals
from the upper set, small letters from the lower set.

Private-use layout:
  C64 Pro Mono: U+E000 + PETSCII code (upper set), +0x100 lower set,
                +0x200 reversed.
  PET Me family: U+E000 + screen code (0x00-0x7F plain, 0x80-0xFF
                reversed), +0x100 lower set; the same again from U+E200.
"""
import sys
import fontforge

PIXEL = 128  # font units per emulated pixel; 8 pixels = 1024 units


def read_glyphs(path):
    sets = {"upper": {}, "lower": {}, "ascii": {}}
    current = None
    code = None
    rows = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line or line.startswith(";"):
                continue
            if line.startswith("set "):
                current = sets[line.split()[1]]
                continue
            if line.startswith("sc "):
                code = int(line.split()[1], 16)
                rows = []
                continue
            if len(line) != 8 or set(line) - set("#."):
                raise SystemExit("bad glyph row for %02x: %r" % (code, line))
            rows.append(line)
            if len(rows) == 8:
                current[code] = rows
    for c in range(0x80):
        sets["upper"].setdefault(c, ["........"] * 8)
    # The lower set shares every glyph it does not draw itself with the upper set.
    for c in range(0x80):
        sets["lower"].setdefault(c, sets["upper"][c])
    for s in (sets["upper"], sets["lower"]):
        for c in range(0x80):
            s[c + 0x80] = ["".join("#" if ch == "." else "." for ch in r) for r in s[c]]
    return sets


def petscii_to_screen(p):
    if p < 0x20:
        return p + 0x80          # control codes show reversed
    if p < 0x40:
        return p
    if p < 0x60:
        return p - 0x40
    if p < 0x80:
        return p - 0x20
    if p < 0xA0:
        return p - 0x40          # 0x80-0x9F: reversed 0x40-0x5F
    if p < 0xC0:
        return p - 0x40
    if p < 0xFF:
        return p - 0x80
    return 0x5E


def ascii_glyph(sets, code):
    if code in sets["ascii"]:
        return sets["ascii"][code]
    if code == 0x40:
        return sets["upper"][0x00]
    if 0x41 <= code <= 0x5D:
        return sets["upper"][code - 0x40]
    if 0x61 <= code <= 0x7A:
        return sets["lower"][code - 0x60]
    return sets["upper"][code]


def draw(font, cp, rows, sx, sy):
    g = font.createChar(cp)
    g.width = 8 * PIXEL * sx
    pen = g.glyphPen()
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch != "#":
                continue
            x0 = x * PIXEL * sx
            y1 = (7 - y) * PIXEL * sy - PIXEL * sy // 4
            pen.moveTo((x0, y1))
            pen.lineTo((x0, y1 + PIXEL * sy))
            pen.lineTo((x0 + PIXEL * sx, y1 + PIXEL * sy))
            pen.lineTo((x0 + PIXEL * sx, y1))
            pen.closePath()
    pen = None
    g.removeOverlap()


def new_font(family, fontname, sx, sy):
    f = fontforge.font()
    f.encoding = "UnicodeFull"
    f.familyname = family
    f.fontname = fontname
    f.fullname = family + " Regular"
    f.weight = "Regular"
    f.copyright = "Drawn for the OKRA project"
    f.em = 8 * PIXEL * sy
    f.ascent = 8 * PIXEL * sy - PIXEL * sy // 4
    f.descent = PIXEL * sy // 4
    return f


def build(path, out):
    sets = read_glyphs(path)
    fonts = [
        ("C64_Pro_Mono-STYLE.ttf", "C64 Pro Mono", "C64ProMono", 1, 1, "pro"),
        ("PetMe.ttf", "PET Me", "PetMe", 1, 1, "petme"),
        ("PetMe2X.ttf", "PET Me 2X", "PetMe2X", 2, 1, "petme"),
        ("PetMe2Y.ttf", "PET Me 2Y", "PetMe2Y", 1, 2, "petme"),
        ("PetMe64.ttf", "PET Me 64", "PetMe64", 1, 1, "petme"),
        ("PetMe642Y.ttf", "PET Me 64 2Y", "PetMe642Y", 1, 2, "petme"),
        ("PetMe128.ttf", "PET Me 128", "PetMe128", 1, 1, "petme"),
        ("PetMe1282Y.ttf", "PET Me 128 2Y", "PetMe1282Y", 1, 2, "petme"),
    ]
    for fname, family, psname, sx, sy, layout in fonts:
        f = new_font(family, psname, sx, sy)
        space = f.createChar(0x20)
        space.width = 8 * PIXEL * sx
        for code in range(0x21, 0x7F):
            draw(f, code, ascii_glyph(sets, code), sx, sy)
        for lower, s in ((0, sets["upper"]), (1, sets["lower"])):
            for code in range(256):
                if layout == "pro":
                    sc = petscii_to_screen(code)
                    draw(f, 0xE000 + lower * 0x100 + code, s[sc], sx, sy)
                    draw(f, 0xE200 + lower * 0x100 + code, s[sc ^ 0x80], sx, sy)
                else:
                    for base in (0xE000, 0xE200):
                        draw(f, base + lower * 0x100 + code, s[code], sx, sy)
        f.generate(out + "/" + fname)


if __name__ == "__main__":
    build(sys.argv[1], sys.argv[2])
