#!/usr/bin/env python3
"""Renders data/cobaltern.svg (rounded squares and one polygon) into the PNG sizes of the hicolor
theme, without an SVG library: 8x8 samples per pixel. Run again after the icon changes:
    packaging/render_icons.py  (writes packaging/icons/NxN/cobaltern.png)"""
import os, struct, zlib

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
ARROW = [(32, 14), (48, 32), (38, 32), (38, 48), (26, 48), (26, 32), (16, 32)]


def in_round_rect(x, y, x0, y0, w, h, r):
    if not (x0 <= x <= x0 + w and y0 <= y <= y0 + h):
        return False
    cx = min(max(x, x0 + r), x0 + w - r)
    cy = min(max(y, y0 + r), y0 + h - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_polygon(x, y, points):
    inside = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def colour(x, y):
    """Straight RGBA of the icon at a point of its 64x64 view box."""
    if in_round_rect(x, y, 18, 51, 28, 4, 2):
        return (0xcf, 0xe0, 0xff, 255)
    if in_polygon(x, y, ARROW):
        return (255, 255, 255, 255)
    if in_round_rect(x, y, 4, 4, 56, 56, 12):
        t = (y - 4) / 56
        top, bottom = (0x3b, 0x6f, 0xd8), (0x1d, 0x3f, 0x8f)
        return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)
    return (0, 0, 0, 0)


def render(size, samples=8):
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour((px + (sx + 0.5) / samples) * 64 / size, (py + (sy + 0.5) / samples) * 64 / size)
                    for i in range(3):
                        acc[i] += c[i] * c[3]
                    acc[3] += c[3]
            a = acc[3] / (samples * samples)
            rgb = [round(acc[i] / acc[3]) if acc[3] else 0 for i in range(3)]
            row += bytes(rgb + [round(a)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


here = os.path.dirname(os.path.abspath(__file__))
for size in SIZES:
    folder = os.path.join(here, "icons", f"{size}x{size}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "cobaltern.png"), "wb") as f:
        f.write(png(size, render(size, 8 if size <= 64 else 3)))
