#!/usr/bin/env python3
"""Draws the program's start-up pictures: data/qov_logo1.jpg (the logo on the start-up screen) and
data/qov_logo2.jpg (the picture of small views, at most 400 x 400): a ringed planet in a night sky
of a few stars and the name "Qov" in round strokes. Pure Python draws the pixels (2 x 2 samples a
pixel); ImageMagick's convert writes the JPEG files.

    tools/make_logo.py [data-folder]
"""
import math
import os
import random
import subprocess
import sys
import tempfile


def mix(a, b, t):
    return tuple(a[k] + (b[k] - a[k]) * t for k in range(3))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def name_strokes(x0, y0, h):
    """The name as strokes (circles and segments) with letter height h, baseline at y0 (y down)."""
    r = h / 2.0
    q = [("circle", x0 + r, y0 - r, r * 0.92), ("segment", x0 + 1.2 * r, y0 - 0.55 * r, x0 + 2.05 * r, y0 + 0.25 * r)]
    ox = x0 + 2.35 * r
    o = [("circle", ox + 0.62 * r, y0 - 0.62 * r, 0.58 * r)]
    vx = ox + 1.45 * r
    v = [("segment", vx, y0 - 1.22 * r, vx + 0.6 * r, y0), ("segment", vx + 0.6 * r, y0, vx + 1.2 * r, y0 - 1.22 * r)]
    return q + o + v, vx + 1.2 * r - x0


def stroke_distance(strokes, x, y):
    best = 1e9
    for s in strokes:
        if s[0] == "circle":
            d = abs(math.hypot(x - s[1], y - s[2]) - s[3])
        else:
            d = segment_distance(x, y, *s[1:])
        best = min(best, d)
    return best


def picture(width, height, planet, ring, ring_tilt, name_height, name_at, seed):
    """RGB rows, top row first. planet = (cx, cy, radius) in pixels, y down; ring = the ring's outer
    radius over the planet's."""
    random.seed(seed)
    stars = [(random.uniform(0, width), random.uniform(0, height), random.uniform(0.4, 1.0)) for _ in range(60)]
    strokes, _ = name_strokes(name_at[0], name_at[1], name_height)
    pen = name_height * 0.09
    top, bottom = (8, 10, 40), (30, 22, 70)
    cx, cy, pr = planet
    rows = []
    for j in range(height):
        row = bytearray()
        for i in range(width):
            acc = [0.0, 0.0, 0.0]
            for sx, sy in ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)):
                x, y = i + sx, j + sy
                c = mix(top, bottom, y / height)
                for (stx, sty, b) in stars:
                    if abs(x - stx) < 0.8 and abs(y - sty) < 0.8:
                        c = mix(c, (255, 250, 220), b)
                # The ring: an ellipse band around the planet; its far half is hidden by the planet.
                u, v = (x - cx) / (pr * ring), (y - cy) / (pr * ring * ring_tilt)
                e = math.hypot(u, v)
                in_ring = 0.78 < e < 1.0
                d = math.hypot(x - cx, y - cy)
                if in_ring and v < 0:
                    c = mix(c, (200, 160, 90), 0.85)
                if d < pr:
                    # A shaded sphere lit from the upper left, banded in latitude.
                    nx, ny = (x - cx) / pr, (y - cy) / pr
                    nz = math.sqrt(max(0.0, 1.0 - nx * nx - ny * ny))
                    light = max(0.0, -0.45 * nx - 0.55 * ny + 0.7 * nz)
                    band = 0.5 + 0.5 * math.sin(ny * 9.0)
                    base = mix((40, 110, 150), (70, 170, 140), band)
                    c = mix((10, 20, 30), base, 0.2 + 0.8 * light)
                if in_ring and v >= 0:
                    c = mix(c, (220, 180, 100), 0.9)
                t = stroke_distance(strokes, x, y)
                if t < pen:
                    c = mix(c, (250, 240, 200), 1.0)
                elif t < pen + 1.0:
                    c = mix(c, (250, 240, 200), pen + 1.0 - t)
                for k in range(3):
                    acc[k] += c[k]
            row += bytes(int(round(a / 4.0)) for a in acc)
        rows.append(bytes(row))
    return rows


def write_jpeg(path, width, height, rows):
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "logo.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height))
            for r in rows:
                f.write(r)
        subprocess.run(["convert", ppm, "-quality", "92", "-sampling-factor", "1x1", path], check=True)


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
    w, h = 480, 320
    write_jpeg(os.path.join(data, "qov_logo1.jpg"), w, h,
               picture(w, h, (140, 140, 78), 1.7, 0.32, 80, (262, 282), 1))
    w, h = 360, 300
    write_jpeg(os.path.join(data, "qov_logo2.jpg"), w, h,
               picture(w, h, (180, 120, 80), 1.9, 0.3, 60, (115, 275), 2))


if __name__ == "__main__":
    main()
