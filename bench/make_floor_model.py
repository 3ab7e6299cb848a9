#!/usr/bin/env python3
"""Writes the three-triangle model of the per-pixel floor benchmark.

    bench/make_floor_model.py --out DIR

writes DIR/floor.obj and DIR/floor.mtl: a right triangle with legs of 4/3
and 2/3 model units, centred on the origin, so that at scale factor 1
(without --fit) it covers a quarter of a 16:9 picture around its centre, and
two small triangles near it in other materials. Most of the picture is
background: the benchmark times what the frame costs where nothing is drawn.
The output is deterministic.
"""

import argparse
import os

MATERIALS = [("big", (0.8, 0.3, 0.1)), ("left", (0.1, 0.6, 0.2)), ("right", (0.2, 0.3, 0.9))]

# (corners, material): x to the right, y up, z toward the viewer is 0.
TRIANGLES = [
    (((-2 / 3, -1 / 3), (2 / 3, -1 / 3), (-2 / 3, 1 / 3)), "big"),
    (((-0.80, 0.30), (-0.72, 0.30), (-0.76, 0.38)), "left"),
    (((0.72, -0.38), (0.80, -0.38), (0.76, -0.30)), "right"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="directory for floor.obj and floor.mtl")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "floor.mtl"), "w", newline="\n") as f:
        for name, (r, g, b) in MATERIALS:
            f.write(f"newmtl {name}\nKa {r * 0.2:.3f} {g * 0.2:.3f} {b * 0.2:.3f}\n"
                    f"Kd {r:.3f} {g:.3f} {b:.3f}\nKs 0.3 0.3 0.3\nNs 20\n\n")
    lines = ["# three triangles over a quarter of the picture; bench/make_floor_model.py\n",
             "mtllib floor.mtl\n", "vn 0 0 1\n"]
    for k, (corners, material) in enumerate(TRIANGLES):
        for x, y in corners:
            lines.append(f"v {x:.6f} {y:.6f} 0\n")
        lines.append(f"usemtl {material}\n")
        first = 3 * k + 1
        lines.append(f"f {first}//1 {first + 1}//1 {first + 2}//1\n")
    with open(os.path.join(args.out, "floor.obj"), "w", newline="\n") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
