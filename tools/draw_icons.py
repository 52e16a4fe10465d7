#!/usr/bin/env python3
"""Draws the program's logo, a lightning bolt on a gradient tile, into the icon files.

Pure Python (no third-party modules): every size is rendered on its own pixel grid with
supersampling, then written as PNG, as a Windows icon (16, 24, 32, 48, 64 and 256 pixels,
32-bit colour; the 256 image PNG-compressed, the others as DIBs) and as an Apple icon set.
The output is deterministic; run it again only when the drawing changes.

usage: draw_icons.py OUTPUT_DIR
"""
import os
import struct
import sys
import zlib

TILE_TOP_LEFT = (0x6A, 0x3C, 0xF6)
TILE_BOTTOM_RIGHT = (0x12, 0xB8, 0xF4)
BOLT_TOP = (0xFF, 0xEA, 0x6B)
BOLT_BOTTOM = (0xFF, 0xAE, 0x1A)
MARGIN = 0.04
RADIUS = 0.22
BOLT = [(0.60, 0.10), (0.25, 0.55), (0.47, 0.55), (0.38, 0.90), (0.76, 0.42), (0.54, 0.42),
        (0.66, 0.10)]


def in_tile(x, y):
    lo, hi = MARGIN, 1.0 - MARGIN
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + RADIUS), hi - RADIUS)
    cy = min(max(y, lo + RADIUS), hi - RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2


def in_bolt(x, y):
    inside = False
    n = len(BOLT)
    for i in range(n):
        x1, y1 = BOLT[i]
        x2, y2 = BOLT[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            if x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                inside = not inside
    return inside


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def render(size):
    """RGBA rows, top first."""
    k = 4 if size <= 64 else 3
    step = 1.0 / (size * k)
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            cover = 0
            for sy in range(k):
                y = (py * k + sy + 0.5) * step
                for sx in range(k):
                    x = (px * k + sx + 0.5) * step
                    if not in_tile(x, y):
                        continue
                    cover += 1
                    if in_bolt(x, y):
                        c = lerp(BOLT_TOP, BOLT_BOTTOM, (y - 0.10) / 0.80)
                    else:
                        c = lerp(TILE_TOP_LEFT, TILE_BOTTOM_RIGHT, (x + y) / 2.0)
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
            if cover == 0:
                row += bytes(4)
            else:
                row += bytes(int(round(v / cover)) for v in acc)
                row.append(int(round(255.0 * cover / (k * k))))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for r in reversed(rows):
        for i in range(0, len(r), 4):
            pixels += bytes((r[i + 2], r[i + 1], r[i], r[i + 3]))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * size)


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs.append(data)
    return out + b"".join(blobs)


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: draw_icons.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rendered = {s: render(s) for s in (16, 24, 32, 48, 64, 128, 256)}
    pngs = {s: png(s, rows) for s, rows in rendered.items()}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.ico": ico([(s, dib(s, rendered[s])) for s in (16, 24, 32, 48, 64)] +
                        [(256, pngs[256])]),
        "icon.icns": icns([(b"icp5", pngs[32]), (b"ic07", pngs[128]), (b"ic08", pngs[256])]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
