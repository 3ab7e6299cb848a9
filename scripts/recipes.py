#!/usr/bin/env python3
"""Renders the pictures of the README's recipes and gallery into docs/recipes/
as PNG, from models in the repository (the example models and the public
models copied under tests/data/mesh/). Standard library only.

    python3 scripts/recipes.py [--check] [--program PATH]

--program  the tessilon program to run (default: build/release/src/tessilon)
--check    render into a scratch folder and compare every picture's pixels
           with the committed one instead of writing; exit status 1 and the
           first differing pixel on any difference
"""
import os
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bmp_to_png  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MESH = "tests/data/mesh/"
LOOK = ["--fit", "--default-material", "--smooth-normals"]  # the gallery's flags

# (picture name, arguments after the program's name; paths from the root)
RECIPES = [
    ("bare-model", ["examples/knot.obj", "480", "360", "0.9"] + LOOK),
    ("isometric", [MESH + "kenney-car-kit/police.obj", "480", "360", "0.9", "--fit",
                   "--pitch", "-35.264", "--yaw", "45"]),
    ("z-up", [MESH + "assimp/regr01.obj", "480", "360", "0.9", "--fit", "--pitch", "-90"]),
    ("view-from-minus-z", ["examples/rocket.obj", "240", "320", "0.9", "--fit", "--yaw", "30"]),
    ("view-from-plus-z", ["examples/rocket.obj", "240", "320", "-0.9", "--fit", "--pitch", "180",
                          "--yaw", "210"]),
    ("gallery-spider", [MESH + "assimp/spider.obj", "240", "180", "0.9", "--yaw", "30",
                        "--pitch", "-20"] + LOOK),
    ("gallery-police", [MESH + "kenney-car-kit/police.obj", "240", "180", "0.9", "--yaw", "-140",
                        "--pitch", "-25", "--light-angle", "1", "-1", "1"] + LOOK),
    ("gallery-regr01", [MESH + "assimp/regr01.obj", "240", "180", "0.9", "--pitch", "-115"]
     + LOOK),
    ("gallery-cornell-box", [MESH + "tinyobjloader/cornell_box.obj", "240", "180", "0.9",
                             "--yaw", "-25", "--pitch", "-10", "--light-angle", "0.3", "-0.5",
                             "1"] + LOOK),
    ("gallery-box", [MESH + "assimp/box_without_lineending.obj", "240", "180", "0.8",
                     "--pitch", "-25", "--yaw", "35"] + LOOK),
    ("gallery-concave-polygon", [MESH + "assimp/concave_polygon.obj", "240", "180", "0.9",
                                 "--yaw", "90"] + LOOK),
]


def png_rows(path):
    """The rows of a PNG written by bmp_to_png (8-bit RGB, filter type 0)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width = int.from_bytes(body[:4], "big")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    rows = [raw[i:i + stride] for i in range(0, len(raw), stride)]
    if any(row[0] != 0 for row in rows):
        raise ValueError("%s: not written by scripts/bmp_to_png.py" % path)
    return [row[1:] for row in rows]


def first_difference(actual, expected):
    if len(actual) != len(expected):
        return "%d rows instead of %d" % (len(actual), len(expected))
    for y, (a, e) in enumerate(zip(actual, expected)):
        if a != e:
            if len(a) != len(e):
                return "rows of %d pixels instead of %d" % (len(a) // 3, len(e) // 3)
            x = next(i for i in range(0, len(a), 3) if a[i:i + 3] != e[i:i + 3]) // 3
            return "pixel (%d, %d) from the top: %s instead of %s" % (
                x, y, a[3 * x:3 * x + 3].hex(), e[3 * x:3 * x + 3].hex())
    return None


def main(argv):
    check = "--check" in argv
    program = os.path.join(ROOT, "build/release/src/tessilon")
    if "--program" in argv:
        program = os.path.abspath(argv[argv.index("--program") + 1])
    docs = os.path.join(ROOT, "docs", "recipes")
    os.makedirs(docs, exist_ok=True)
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for name, args in RECIPES:
            bmp = os.path.join(scratch, name + ".bmp")
            subprocess.run([program] + args + ["-o", bmp], cwd=ROOT, check=True,
                           stderr=subprocess.DEVNULL)
            with open(bmp, "rb") as f:
                width, height, rows = bmp_to_png.read_rows(f.read())
            png = os.path.join(docs, name + ".png")
            if not check:
                bmp_to_png.write_png(png, width, height, rows)
                continue
            problem = "missing" if not os.path.exists(png) else first_difference(rows, png_rows(png))
            if problem:
                print("%s: %s" % (os.path.relpath(png, ROOT), problem))
                failures += 1
    if check:
        print("%d of %d recipe pictures differ" % (failures, len(RECIPES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
