#!/usr/bin/env python3
"""Writes the expected sketch of each generated fixture, independently of the C++ code.

Python floats are IEEE doubles and math.sin/cos/sqrt come from the same C library, so following
the plan steps operation by operation here gives the exact bits the program must produce.

    python3 make_golden.py          # write cave_passage.svg and descent_too_steep.svg
    python3 make_golden.py --check  # also confirm the hand-written files agree with this script
"""
import math
import pathlib
import sys
from decimal import Decimal

HERE = pathlib.Path(__file__).resolve().parent
GENERATED = ["cave_passage", "descent_too_steep"]
HAND_WRITTEN = ["north_leg", "west_leg_descending", "no_shots"]


def number_text(v):
    if v != v:
        return "NaN"
    if math.isinf(v):
        return "-Infinity" if v < 0 else "Infinity"
    if v == 0:
        return "-0.0" if math.copysign(1.0, v) < 0 else "0.0"
    sign = "-" if v < 0 else ""
    _, digit_tuple, exp = Decimal(repr(abs(v))).as_tuple()
    digits = "".join(map(str, digit_tuple))
    stripped = digits.rstrip("0")
    exp += len(digits) - len(stripped)
    digits = stripped
    e = len(digits) - 1 + exp  # value = d.ddd x 10^e
    if -6 <= e < 21:
        if e < 0:
            return sign + "0." + "0" * (-e - 1) + digits
        whole = digits[: e + 1].ljust(e + 1, "0")
        frac = digits[e + 1 :] or "0"
        return sign + whole + "." + frac
    mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    return sign + mantissa + "e" + ("-" if e < 0 else "+") + str(abs(e))


def read_shots(name):
    shots = []
    for line in (HERE / (name + ".shots")).read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            length, depth_in, depth_out, heading_out = map(int, line.split())
            shots.append((length / 100.0, depth_in / 100.0, depth_out / 100.0, heading_out))
    return shots


def plan(shots):
    if not shots:
        return []
    points = [(0.0, 0.0)]
    for i, (length, depth_in, depth_out, heading_out) in enumerate(shots):
        s = length * length
        d = depth_out - depth_in
        v = d * d
        h = math.sqrt(s - v) if s - v >= 0 else math.nan
        a1 = float(-heading_out) / 3600 * 2 * math.pi
        a2 = float(heading_out) / 3600 * 2 * math.pi
        px, py = points[i]
        points.append((px + h * math.sin(a1), py + h * math.cos(a2)))
    return points


def display(points):
    min_x = min_y = 1000000.0
    max_x = max_y = -1000000.0
    for x, y in points:
        if x < min_x:
            min_x = x
        if y < min_y:
            min_y = y
        if x > max_x:
            max_x = x
        if y > max_y:
            max_y = y
    dx = max_x - min_x
    dy = max_y - min_y
    c = dx if dx > dy else dy
    hx = dx / 2
    hy = dy / 2

    def scale(value, low, half):
        t = (value - low - half) * 256
        t = t / c if c != 0 else math.nan
        return t + 3 + 128

    return [(scale(x, min_x, hx), scale(y, min_y, hy)) for x, y in points]


def svg(points):
    out = ['<svg version="1.1" height="800" viewBox="-4.0 -4.0 260.0 260.0" '
           'xmlns="http://www.w3.org/2000/svg">\n',
           '<rect x="-2.0" y="-2.0" width="258.0" height="258.0" '
           'style="fill:black;stroke:blue;stroke-width:0.5;fill-opacity:0.1;stroke-opacity:1" />\n',
           '<polyline points="',
           " ".join(number_text(x) + "," + number_text(y) for x, y in points),
           '" style = "fill:none;stroke:black;stroke-width:2" />']
    for i, (x, y) in enumerate(points):
        colour = "yellow" if i == 0 else "red"
        out.append(f'<circle cx="{number_text(x)}" cy="{number_text(y)}" r="3" '
                   f'style = "fill:none;stroke:{colour};stroke-width:0.5" />')
    out.append("</svg>")
    return "".join(out)


def main():
    for name in GENERATED:
        (HERE / (name + ".svg")).write_bytes(svg(display(plan(read_shots(name)))).encode())
    if "--check" in sys.argv:
        for name in HAND_WRITTEN:
            expected = (HERE / (name + ".svg")).read_bytes().decode()
            if svg(display(plan(read_shots(name)))) != expected:
                sys.exit(name + ".svg disagrees with this script")


if __name__ == "__main__":
    main()
