#!/usr/bin/python3
"""Render Zoppel's artwork from the SVG sources in this folder.

Called by render-art.sh. Machines become 24-bit BMPs on a pure #00FF00
key colour with a hard (thresholded) outline; icons become 32-bit BMPs with
alpha, which the program reads without Qt's image plug-ins. The desktop's
icons stay PNGs.
Every machine picture is checked: background share, no lime-like fringe,
no machine pixel equal to the key colour. Any failed check ends the run
with a non-zero exit status.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = (0, 255, 0)

# name, width, height (1x), edge colour used to fill partly covered outline pixels
MACHINES = [
    ("machine-main", 155, 267, (20, 21, 23)),
    ("machine-result", 163, 319, (43, 24, 12)),
    ("machine-settings", 170, 310, (20, 21, 23)),
]
SHARE_MIN, SHARE_MAX = 0.12, 0.18

ICONS = ["zoppel", "anvil", "help", "about", "smiley"]
ICON_SIZE = 32
APP_ICON_SIZES = [16, 32, 48, 64, 128, 256]


def rsvg(svg, png, width, height):
    subprocess.run(["rsvg-convert", "--format=png", "-w", str(width), "-h", str(height),
                    "-o", png, svg], check=True)


def write_bmp24(path, img):
    """Uncompressed 24-bit BMP: BITMAPFILEHEADER + BITMAPINFOHEADER, BI_RGB, bottom-up."""
    w, h = img.size
    px = img.load()
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = px[x, y][:3]
            row += bytes((b, g, r))
        row += b"\0" * (stride - w * 3)
        rows.append(bytes(row))
    data = b"".join(rows)
    offset = 14 + 40
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def write_bmp32(path, img):
    """Uncompressed 32-bit BMP with alpha: BITMAPFILEHEADER + BITMAPV4HEADER, BI_BITFIELDS with the
    masks of a little-endian ARGB word (B, G, R, A in each pixel's bytes), bottom-up, sRGB."""
    img = img.convert("RGBA")
    w, h = img.size
    px = img.load()
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b, a = px[x, y]
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    data = b"".join(rows)
    offset = 14 + 108
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 108, w, h, 1, 32, 3, len(data), 2835, 2835, 0, 0)
    masks = struct.pack("<IIIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0x73524742)
    with open(path, "wb") as f:
        f.write(header + info + masks + b"\0" * 48 + data)


def check_bmp_header(path, w, h):
    with open(path, "rb") as f:
        head = f.read(54)
    magic, _size, _r1, _r2, offset = struct.unpack("<2sIHHI", head[:14])
    (hsize, bw, bh, planes, bits, comp, _isz, _xr, _yr, used, _imp) = struct.unpack(
        "<IiiHHIIiiII", head[14:54])
    ok = (magic == b"BM" and offset == 54 and hsize == 40 and (bw, bh) == (w, h)
          and planes == 1 and bits == 24 and comp == 0 and used == 0)
    return ok


def threshold(rgba, edge):
    """Hard cut-out: alpha >= 128 becomes an opaque machine pixel (composited on
    the machine's own edge colour), everything else becomes exactly the key colour."""
    w, h = rgba.size
    src = rgba.load()
    out = Image.new("RGB", (w, h), KEY)
    dst = out.load()
    for y in range(h):
        for x in range(w):
            r, g, b, a = src[x, y]
            if a < 128:
                continue
            if a < 255:
                r = (r * a + edge[0] * (255 - a) + 127) // 255
                g = (g * a + edge[1] * (255 - a) + 127) // 255
                b = (b * a + edge[2] * (255 - a) + 127) // 255
            dst[x, y] = (r, g, b)
    return out


def check_machine(name, img):
    """Return (background share, list of problems)."""
    w, h = img.size
    px = img.load()
    bg = 0
    problems = []
    for y in range(h):
        for x in range(w):
            p = px[x, y]
            if p == KEY:
                bg += 1
                continue
            r, g, b = p
            if g > 200 and r < 60 and b < 60:
                problems.append(f"near-lime pixel {p} at {x},{y}")
            elif g > max(r, b) + 90:
                problems.append(f"strongly green pixel {p} at {x},{y}")
            if len(problems) > 10:
                return bg / (w * h), problems
    share = bg / (w * h)
    if not SHARE_MIN <= share <= SHARE_MAX:
        problems.append(f"background share {share:.1%} outside "
                        f"{SHARE_MIN:.0%}..{SHARE_MAX:.0%}")
    # The key colour must only appear where the outline lets it in: every
    # background pixel has to be reachable from the picture border.
    seen = bytearray(w * h)
    stack = [(x, y) for x in range(w) for y in (0, h - 1)] + \
            [(x, y) for y in range(h) for x in (0, w - 1)]
    while stack:
        x, y = stack.pop()
        i = y * w + x
        if seen[i] or px[x, y] != KEY:
            continue
        seen[i] = 1
        if x > 0:
            stack.append((x - 1, y))
        if x < w - 1:
            stack.append((x + 1, y))
        if y > 0:
            stack.append((x, y - 1))
        if y < h - 1:
            stack.append((x, y + 1))
    holes = sum(1 for y in range(h) for x in range(w)
                if px[x, y] == KEY and not seen[y * w + x])
    if holes:
        problems.append(f"{holes} key-coloured pixels inside the machine")
    return share, problems


def render_machines(tmp):
    failed = False
    for name, w, h, edge in MACHINES:
        svg = os.path.join(HERE, name + ".svg")
        for scale, suffix in ((1, ""), (2, "@2x")):
            png = os.path.join(tmp, f"{name}{suffix}.png")
            rsvg(svg, png, w * scale, h * scale)
            rgba = Image.open(png).convert("RGBA")
            img = threshold(rgba, edge)
            out = os.path.join(HERE, f"{name}{suffix}.bmp")
            write_bmp24(out, img)
            share, problems = check_machine(name, img)
            if not check_bmp_header(out, w * scale, h * scale):
                problems.append("BMP header is not 24-bit BI_RGB at the expected size")
            status = "ok" if not problems else "FAILED"
            print(f"{name}{suffix}.bmp {w * scale}x{h * scale}: "
                  f"background {share:.1%} {status}")
            for p in problems:
                print("   ", p)
            failed = failed or bool(problems)
    return not failed


def render_icons(tmp):
    for name in ICONS:
        svg = os.path.join(HERE, name + ".svg")
        for scale, suffix in ((1, ""), (2, "@2x")):
            png = os.path.join(tmp, f"{name}{suffix}.png")
            rsvg(svg, png, ICON_SIZE * scale, ICON_SIZE * scale)
            write_bmp32(os.path.join(HERE, f"{name}{suffix}.bmp"), Image.open(png))
        print(f"{name}.bmp {ICON_SIZE}x{ICON_SIZE}, {name}@2x.bmp "
              f"{ICON_SIZE * 2}x{ICON_SIZE * 2}")
    svg = os.path.join(HERE, "zoppel.svg")
    for size in APP_ICON_SIZES:
        d = os.path.join(HERE, "icons", "hicolor", f"{size}x{size}", "apps")
        os.makedirs(d, exist_ok=True)
        rsvg(svg, os.path.join(d, "zoppel.png"), size, size)
    d = os.path.join(HERE, "icons", "hicolor", "scalable", "apps")
    os.makedirs(d, exist_ok=True)
    shutil.copyfile(svg, os.path.join(d, "zoppel.svg"))
    print("icons/hicolor/{" + ",".join(f"{s}x{s}" for s in APP_ICON_SIZES)
          + ",scalable}/apps/zoppel")
    return True


def main():
    with tempfile.TemporaryDirectory() as tmp:
        ok = render_machines(tmp)
        ok = render_icons(tmp) and ok
    if not ok:
        print("render-art: some checks failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
