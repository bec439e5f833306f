#!/usr/bin/env python3
"""Draws the Quillora icon (a white Q on a rounded teal square) as PNG and SVG.

The PNG is rasterised here with 4x4 supersampling so the build needs no image
tools; the SVG describes the same shapes for the page's icon link.
Usage: make_icon.py SIZE OUT.png   |   make_icon.py svg OUT.svg
"""
import math
import struct
import sys
import zlib

TEAL = (0x00, 0x89, 0x7B)
WHITE = (0xFF, 0xFF, 0xFF)
# Geometry on a 64-unit canvas.
CORNER = 14.0
RING_CX, RING_CY, RING_R, RING_W = 30.0, 30.0, 16.0, 7.0
TAIL = ((37.0, 37.0), (50.0, 50.0), 4.0)  # from, to, half-width


def inside_square(x, y):
    cx = min(max(x, CORNER), 64 - CORNER)
    cy = min(max(y, CORNER), 64 - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def inside_q(x, y):
    d = math.hypot(x - RING_CX, y - RING_CY)
    if abs(d - RING_R) <= RING_W / 2:
        return True
    (x0, y0), (x1, y1), hw = TAIL
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= hw


def rgba(size):
    ss = 4
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    x = (px + (sx + 0.5) / ss) * 64 / size
                    y = (py + (sy + 0.5) / ss) * 64 / size
                    if not inside_square(x, y):
                        continue
                    colour = WHITE if inside_q(x, y) else TEAL
                    acc[0] += colour[0]
                    acc[1] += colour[1]
                    acc[2] += colour[2]
                    acc[3] += 255
            n = ss * ss
            a = acc[3] // n
            if a == 0:
                row += bytes(4)
            else:
                cover = acc[3] // 255
                row += bytes((acc[0] // cover, acc[1] // cover, acc[2] // cover, a))
        rows.append(bytes(row))
    return rows


def png(size):
    raw = b"".join(b"\x00" + r for r in rgba(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg():
    (x0, y0), (x1, y1), hw = TAIL
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">'
        f'<rect width="64" height="64" rx="{CORNER:g}" fill="#00897B"/>'
        f'<circle cx="{RING_CX:g}" cy="{RING_CY:g}" r="{RING_R:g}" fill="none" '
        f'stroke="#fff" stroke-width="{RING_W:g}"/>'
        f'<line x1="{x0:g}" y1="{y0:g}" x2="{x1:g}" y2="{y1:g}" stroke="#fff" '
        f'stroke-width="{2 * hw:g}" stroke-linecap="round"/>'
        "</svg>\n"
    ).encode()


if __name__ == "__main__":
    kind, out = sys.argv[1], sys.argv[2]
    with open(out, "wb") as f:
        f.write(svg() if kind == "svg" else png(int(kind)))
