#!/usr/bin/env python3
"""Writes a large test model for the readers and the renderer.

The model is a torus made of a grid of quads with positions, texture
coordinates and normals on every corner ("f p/t/n ..."), in bands of several
materials from one material library. The output is deterministic: the same
arguments always give the same bytes.

    scripts/gen_stress_model.py --faces 1000000 --out /tmp/stress

writes /tmp/stress/stress.obj and /tmp/stress/stress.mtl. --faces counts
triangles after the quads are split (a model of a million triangles is about
90 MB). Never commit the output.
"""

import argparse
import math
import os
import sys

MATERIALS = [
    ("red", (0.8, 0.1, 0.1)),
    ("green", (0.1, 0.7, 0.2)),
    ("blue", (0.1, 0.2, 0.8)),
    ("yellow", (0.9, 0.8, 0.1)),
    ("white", (0.9, 0.9, 0.9)),
    ("grey", (0.4, 0.4, 0.4)),
    ("orange", (1.0, 0.5, 0.0)),
    ("purple", (0.5, 0.1, 0.6)),
]


def write_mtl(path, count):
    with open(path, "w", newline="\n") as f:
        f.write("# stress model materials\n")
        for name, (r, g, b) in MATERIALS[:count]:
            f.write(f"newmtl {name}\n")
            f.write(f"Ka {r * 0.2:.3f} {g * 0.2:.3f} {b * 0.2:.3f}\n")
            f.write(f"Kd {r:.3f} {g:.3f} {b:.3f}\n")
            f.write("Ks 0.5 0.5 0.5\nNs 40\n\n")


def grid_size(triangles):
    quads = max(1, (triangles + 1) // 2)
    cols = max(3, math.isqrt(quads))
    rows = max(3, -(-quads // cols))
    return rows, cols


def write_obj(path, mtl_name, triangles, material_count):
    rows, cols = grid_size(triangles)
    big, small = 1.0, 0.35  # torus radii
    out = []
    out.append(f"# stress model: {triangles} triangles on a {rows} x {cols} torus grid\n")
    out.append(f"mtllib {mtl_name}\n")
    out.append("o torus\n")
    for i in range(rows):
        u = 2.0 * math.pi * i / rows
        for j in range(cols):
            v = 2.0 * math.pi * j / cols
            ring = big + small * math.cos(v)
            out.append(f"v {ring * math.cos(u):.6f} {small * math.sin(v):.6f} "
                       f"{ring * math.sin(u):.6f}\n")
    for i in range(rows):
        for j in range(cols):
            out.append(f"vt {i / rows:.6f} {j / cols:.6f}\n")
    for i in range(rows):
        u = 2.0 * math.pi * i / rows
        for j in range(cols):
            v = 2.0 * math.pi * j / cols
            out.append(f"vn {math.cos(v) * math.cos(u):.6f} {math.sin(v):.6f} "
                       f"{math.cos(v) * math.sin(u):.6f}\n")

    def corner(i, j):
        k = (i % rows) * cols + (j % cols) + 1
        return f"{k}/{k}/{k}"

    band = max(1, rows // (2 * material_count))
    left = triangles
    for i in range(rows):
        if left <= 0:
            break
        if i % band == 0:
            out.append(f"usemtl {MATERIALS[(i // band) % material_count][0]}\n")
            out.append("s 1\n")
        for j in range(cols):
            if left <= 0:
                break
            a, b, c, d = corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)
            if left >= 2:
                out.append(f"f {a} {b} {c} {d}\n")
                left -= 2
            else:
                out.append(f"f {a} {b} {c}\n")
                left -= 1
        if len(out) > 100000:
            yield "".join(out)
            out = []
    yield "".join(out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--faces", type=int, default=1000000, help="triangles after splitting")
    parser.add_argument("--out", required=True, help="directory to write into")
    parser.add_argument("--name", default="stress", help="base name of the two files")
    parser.add_argument("--materials", type=int, default=len(MATERIALS),
                        choices=range(1, len(MATERIALS) + 1), metavar="1-8")
    args = parser.parse_args(argv)
    if args.faces < 1:
        parser.error("--faces must be at least 1")
    os.makedirs(args.out, exist_ok=True)
    mtl_name = args.name + ".mtl"
    write_mtl(os.path.join(args.out, mtl_name), args.materials)
    obj_path = os.path.join(args.out, args.name + ".obj")
    with open(obj_path, "w", newline="\n") as f:
        for chunk in write_obj(obj_path, mtl_name, args.faces, args.materials):
            f.write(chunk)
    print(obj_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
