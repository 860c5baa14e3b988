#!/usr/bin/env python3
"""Draws the Mivra-Tracker logo (pages/icon.png): a red rounded tile with a white "M" whose
middle dips like a performance curve. 128 by 128, 8-bit RGBA, not interlaced.

The shapes are drawn from signed distances, which gives clean anti-aliased edges without any
imaging library; the output is byte-for-byte the same on every run.

    python3 pages/make_icon.py pages/icon.png
"""
import math
import struct
import sys
import zlib

SIZE = 128
# The start pages show the logo in a 72px slot clipped to an 18px radius: 32px at this size.
TILE_RADIUS = 32.0
TOP = (255, 70, 85)      # the online page's accent, #ff4655
BOTTOM = (176, 22, 48)   # a deeper red, so the tile keeps its shape on a light tray
STROKE = 15.0            # thick enough to stay legible at 32 by 32
MARK = [(32.0, 94.0), (32.0, 38.0), (64.0, 74.0), (96.0, 38.0), (96.0, 94.0)]


def rounded_square_distance(x, y):
    half = SIZE / 2.0
    qx = abs(x - half) - (half - TILE_RADIUS)
    qy = abs(y - half) - (half - TILE_RADIUS)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - TILE_RADIUS


def segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def coverage(distance):
    """Share of a pixel covered by a shape, from the signed distance of the pixel's centre."""
    return min(max(0.5 - distance, 0.0), 1.0)


def pixel(x, y):
    cx, cy = x + 0.5, y + 0.5
    tile = coverage(rounded_square_distance(cx, cy))
    if tile == 0.0:
        return (0, 0, 0, 0)
    t = cy / SIZE
    base = [TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3)]
    # A faint light from the top edge gives the tile some depth in the card.
    light = max(0.0, 1.0 - cy / 40.0) * 0.12
    base = [c + (255 - c) * light for c in base]
    mark_distance = min(segment_distance(cx, cy, MARK[i], MARK[i + 1]) for i in range(len(MARK) - 1))
    mark = coverage(mark_distance - STROKE / 2.0)
    rgb = [round(c + (255 - c) * mark) for c in base]
    return (rgb[0], rgb[1], rgb[2], round(255 * tile))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "icon.png"
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            row.extend(pixel(x, y))
        rows.append(row)
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
