#!/usr/bin/env python3
"""Writes the models of the end-to-end golden renders that exercise the
arithmetic most likely to differ between compilers and optimisation levels
(rows of the golden table in tests/cli_test.cpp), deterministically, from
nothing but this script (Python 3 standard library).

    python3 scripts/make_arithmetic_models.py [output-directory]
        (default: tests/data/cli/)

torus.obj / torus.mtl: a torus lying in the x-z plane (outer radius 1.4,
tube radius 0.4) in bands of a glossy material (shininess 1000) and a
satin one (shininess 40). Its vertex normals point the right way, but their
lengths run from 1e-3 to 1e3, so every one of them needs normalising.

ties.obj / ties.mtl: squares in four materials, drawn so that depths tie:
two overlapping squares in the plane z = 0, two more in one tilted plane
with different triangulations, and a small square lying exactly on an edge
shared by two triangles.
"""
import math
import os
import sys


def fmt(x):
    return "%.9g" % x


def torus(out):
    rings, sides = 36, 18
    big, small = 1.0, 0.4
    lines = ["# Made by scripts/make_arithmetic_models.py; do not edit.", "mtllib torus.mtl"]
    for i in range(rings):
        u = 2 * math.pi * i / rings
        for j in range(sides):
            w = 2 * math.pi * j / sides
            x = (big + small * math.cos(w)) * math.cos(u)
            z = (big + small * math.cos(w)) * math.sin(u)
            y = small * math.sin(w)
            lines.append("v %s %s %s" % (fmt(x), fmt(y), fmt(z)))
    for i in range(rings):
        u = 2 * math.pi * i / rings
        for j in range(sides):
            w = 2 * math.pi * j / sides
            length = 10.0 ** ((i * 5 + j * 3) % 7 - 3)  # 1e-3 .. 1e3
            n = (math.cos(w) * math.cos(u), math.sin(w), math.cos(w) * math.sin(u))
            lines.append("vn %s %s %s" % tuple(fmt(c * length) for c in n))
    current = None
    for i in range(rings):
        for j in range(sides):
            material = "gloss" if (i // 3) % 2 == 0 else "satin"
            if material != current:
                lines.append("usemtl " + material)
                current = material
            a = i * sides + j + 1
            b = ((i + 1) % rings) * sides + j + 1
            c = ((i + 1) % rings) * sides + (j + 1) % sides + 1
            d = i * sides + (j + 1) % sides + 1
            lines.append("f %d//%d %d//%d %d//%d" % (a, a, d, d, c, c))
            lines.append("f %d//%d %d//%d %d//%d" % (a, a, c, c, b, b))
    with open(os.path.join(out, "torus.obj"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(out, "torus.mtl"), "w") as f:
        f.write("# Made by scripts/make_arithmetic_models.py; do not edit.\n"
                "newmtl gloss\nKa 0.05 0.08 0.2\nKd 0.2 0.45 0.9\nKs 1 1 1\nNs 1000\n\n"
                "newmtl satin\nKa 0.2 0.1 0.02\nKd 0.9 0.6 0.2\nKs 0.8 0.8 0.8\nNs 40\n")


def ties(out):
    lines = ["# Made by scripts/make_arithmetic_models.py; do not edit.", "mtllib ties.mtl"]
    vertices = []

    def square(x0, y0, x1, y1, z, diagonal):
        base = len(vertices) + 1
        for x, y in ((x0, y0), (x1, y0), (x1, y1), (x0, y1)):
            vertices.append((x, y, z(x, y)))
        if diagonal:
            return ["f %d %d %d" % (base, base + 1, base + 2),
                    "f %d %d %d" % (base, base + 2, base + 3)]
        return ["f %d %d %d" % (base, base + 1, base + 3),
                "f %d %d %d" % (base + 1, base + 2, base + 3)]

    flat = lambda x, y: 0.0
    tilted = lambda x, y: 0.35 * x - 0.2 * y + 0.1
    faces = []
    faces += ["usemtl red"] + square(-1.0, -1.0, 0.2, 0.2, flat, True)
    faces += ["usemtl blue"] + square(-0.4, -0.4, 0.8, 0.8, flat, False)
    faces += ["usemtl green"] + square(-0.9, 0.3, 0.1, 1.0, tilted, True)
    faces += ["usemtl gold"] + square(-0.6, 0.5, 0.6, 1.1, tilted, False)
    faces += ["usemtl gold"] + square(-0.1, -0.1, 0.1, 0.1, flat, True)
    for v in vertices:
        lines.append("v %s %s %s" % tuple(fmt(c) for c in v))
    lines += faces
    with open(os.path.join(out, "ties.obj"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(out, "ties.mtl"), "w") as f:
        f.write("# Made by scripts/make_arithmetic_models.py; do not edit.\n"
                "newmtl red\nKa 0.2 0.02 0.02\nKd 0.9 0.1 0.1\nKs 0.5 0.5 0.5\nNs 8\n\n"
                "newmtl blue\nKa 0.02 0.02 0.2\nKd 0.1 0.2 0.9\nKs 0.5 0.5 0.5\nNs 8\n\n"
                "newmtl green\nKa 0.02 0.2 0.02\nKd 0.1 0.8 0.2\nKs 1 1 1\nNs 300\n\n"
                "newmtl gold\nKa 0.2 0.15 0.02\nKd 0.9 0.7 0.1\nKs 1 1 1\nNs 300\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "cli")
    torus(out)
    ties(out)


if __name__ == "__main__":
    main()
