#!/usr/bin/env python3
"""Draws the Korvane logo (a signal mark and the name) into korvanelogo.png.

Pure standard library: every shape is a signed distance function, and a pixel's
coverage is taken from its distance to the nearest edge, which gives smooth edges
without supersampling. Run it from any directory; it writes next to itself.
"""

import math
import os
import struct
import zlib

WIDTH, HEIGHT = 320, 73
PIXELS_PER_METRE = 2833  # 72 dpi

MARK_LIGHT = (0x29, 0x9b, 0xe8)
MARK_DARK = (0x0b, 0x4f, 0x9c)
SIGNAL = (0xff, 0xff, 0xff)
NAME = (0x22, 0x30, 0x3c)
ACCENT = (0x1d, 0x7f, 0xd0)


def segment(ax, ay, bx, by, radius):
    """A straight stroke with round caps."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def sd(x, y):
        t = ((x - ax) * dx + (y - ay) * dy) / length2 if length2 else 0.0
        t = min(1.0, max(0.0, t))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - radius

    box = (min(ax, bx) - radius, min(ay, by) - radius,
           max(ax, bx) + radius, max(ay, by) + radius)
    return sd, box


def arc(cx, cy, r, start, end, radius):
    """A circular stroke from angle start to end (degrees, y down) with round caps."""
    a0, a1 = math.radians(start), math.radians(end)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a0, a1)]

    def inside_sweep(x, y):
        a = math.atan2(y - cy, x - cx)
        while a < a0:
            a += 2 * math.pi
        return a <= a1

    def sd(x, y):
        if inside_sweep(x, y):
            return abs(math.hypot(x - cx, y - cy) - r) - radius
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - radius

    reach = r + radius
    return sd, (cx - reach, cy - reach, cx + reach, cy + reach)


def disc(cx, cy, r):
    return (lambda x, y: math.hypot(x - cx, y - cy) - r), (cx - r, cy - r, cx + r, cy + r)


# Capital letters as stroke centre lines in a box whose top stroke centre is y = 0 and
# bottom stroke centre is y = 1; each entry is (advance width, strokes).
LETTERS = {
    'K': (0.62, [('seg', 0, 0, 0, 1), ('seg', 0.62, 0, 0.04, 0.56),
                 ('seg', 0.24, 0.40, 0.64, 1)]),
    'O': (1.0, [('arc', 0.5, 0.5, 0.5, 0, 360)]),
    'R': (0.60, [('seg', 0, 1, 0, 0), ('seg', 0, 0, 0.30, 0),
                 ('arc', 0.30, 0.27, 0.27, -90, 90), ('seg', 0.30, 0.54, 0, 0.54),
                 ('seg', 0.30, 0.54, 0.60, 1)]),
    'V': (0.72, [('seg', 0, 0, 0.36, 1), ('seg', 0.36, 1, 0.72, 0)]),
    'A': (0.74, [('seg', 0, 1, 0.37, 0), ('seg', 0.37, 0, 0.74, 1),
                 ('seg', 0.14, 0.64, 0.60, 0.64)]),
    'N': (0.68, [('seg', 0, 1, 0, 0), ('seg', 0, 0, 0.68, 1), ('seg', 0.68, 1, 0.68, 0)]),
    'E': (0.52, [('seg', 0, 0, 0, 1), ('seg', 0, 0, 0.52, 0), ('seg', 0, 0.5, 0.44, 0.5),
                 ('seg', 0, 1, 0.52, 1)]),
}


# Diagonals leave optical gaps that even spacing would make look too wide.
KERNING = {'VA': -0.14}


def word(text, left, top, cap_height, stroke, tracking):
    """The shapes of text in capitals and the x where it ends."""
    half = stroke / 2
    unit = cap_height - stroke
    shapes = []
    x = left + half
    for i, ch in enumerate(text):
        if i:
            x += KERNING.get(text[i - 1:i + 1], 0.0) * unit
        advance, strokes = LETTERS[ch]
        for kind, *p in strokes:
            if kind == 'seg':
                shapes.append(segment(x + p[0] * unit, top + half + p[1] * unit,
                                      x + p[2] * unit, top + half + p[3] * unit, half))
            else:
                shapes.append(arc(x + p[0] * unit, top + half + p[1] * unit, p[2] * unit,
                                  p[3], p[4], half))
        x += advance * unit + stroke + tracking
    return shapes, x - tracking - half


def coverage(shapes):
    """Per-pixel coverage (0..1) of the union of shapes, sampled at pixel centres."""
    cov = [[0.0] * WIDTH for _ in range(HEIGHT)]
    for sd, (x0, y0, x1, y1) in shapes:
        for py in range(max(0, int(y0) - 1), min(HEIGHT, int(y1) + 2)):
            row = cov[py]
            for px in range(max(0, int(x0) - 1), min(WIDTH, int(x1) + 2)):
                c = 0.5 - sd(px + 0.5, py + 0.5)
                if c > row[px]:
                    row[px] = min(1.0, c)
    return cov


def blend(canvas, cov, colour_at):
    """Composites a layer over the canvas (straight RGBA floats, 0..1)."""
    for py in range(HEIGHT):
        for px in range(WIDTH):
            a = cov[py][px]
            if a <= 0.0:
                continue
            r, g, b = colour_at(px, py)
            dr, dg, db, da = canvas[py][px]
            out_a = a + da * (1 - a)
            canvas[py][px] = (
                (r * a + dr * da * (1 - a)) / out_a,
                (g * a + dg * da * (1 - a)) / out_a,
                (b * a + db * da * (1 - a)) / out_a,
                out_a,
            )


def solid(colour):
    return lambda px, py: tuple(c / 255 for c in colour)


def diagonal_gradient(light, dark, x0, y0, x1, y1):
    span = (x1 - x0) + (y1 - y0)

    def colour_at(px, py):
        t = min(1.0, max(0.0, ((px - x0) + (py - y0)) / span))
        return tuple((l + (d - l) * t) / 255 for l, d in zip(light, dark))

    return colour_at


def draw():
    canvas = [[(0.0, 0.0, 0.0, 0.0)] * WIDTH for _ in range(HEIGHT)]

    # The mark: a disc with a radio signal radiating from its lower left.
    cx, cy, r = 36.5, 36.5, 32.0
    blend(canvas, coverage([disc(cx, cy, r)]),
          diagonal_gradient(MARK_LIGHT, MARK_DARK, cx - r, cy - r, cx + r, cy + r))
    ox, oy = cx - 12.0, cy + 12.0
    signal = [disc(ox, oy, 5.0)]
    for radius in (14.0, 24.0):
        signal.append(arc(ox, oy, radius, -90, 0, 3.0))
    blend(canvas, coverage(signal), solid(SIGNAL))

    # The name, its baseline level with the signal's origin.
    cap_height, stroke = 34.0, 6.5
    top = oy + 5.0 - cap_height
    shapes, right = word('KORVANE', 84.0, top, cap_height, stroke, 7.0)
    assert right <= WIDTH - 3, right
    blend(canvas, coverage(shapes), solid(NAME))

    # A thin rule under the name ties it to the mark.
    rule_y = top + cap_height + 7.0
    blend(canvas, coverage([segment(86.0, rule_y, right - 2.0, rule_y, 1.25)]),
          solid(ACCENT))
    return canvas


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))


def png(canvas):
    raw = bytearray()
    for row in canvas:
        raw.append(0)  # filter type None
        for r, g, b, a in row:
            raw.extend(round(v * 255) for v in (r, g, b, a))
    chromaticities = (31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)
    return b''.join([
        b'\x89PNG\r\n\x1a\n',
        chunk(b'IHDR', struct.pack('>IIBBBBB', WIDTH, HEIGHT, 8, 6, 0, 0, 0)),
        chunk(b'sRGB', bytes([0])),  # perceptual rendering intent
        chunk(b'gAMA', struct.pack('>I', 45455)),
        chunk(b'cHRM', struct.pack('>8I', *chromaticities)),
        chunk(b'pHYs', struct.pack('>IIB', PIXELS_PER_METRE, PIXELS_PER_METRE, 1)),
        chunk(b'IDAT', zlib.compress(bytes(raw), 9)),
        chunk(b'IEND', b''),
    ])


if __name__ == '__main__':
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'korvanelogo.png')
    with open(target, 'wb') as f:
        f.write(png(draw()))
