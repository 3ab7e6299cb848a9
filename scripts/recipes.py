#!/usr/bin/env python3
"""Renders the pictures of the README's recipes and gallery into docs/recipes/
as PNG, from models in the repository (the example models and the public
models copied under tests/data/mesh/), and the turntable as an endlessly
looping GIF of its views. Standard library only. A recipe whose arguments
ask for transparency keeps the program's own PNG; the others are drawn as
BMP and converted. The first picture is the README's opening one,
docs/example.png.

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
LOOK = ["--auto"]  # the gallery's look
CAR = MESH + "kenney-car-kit/police.obj"
# The car coloured from a palette texture (scripts/make_texture_models.py).
TEXTURED_CAR = MESH + "textures/police-textured.obj"

# (picture name, arguments after the program's name; paths from the root)
RECIPES = [
    ("../example", ["examples/rocket.obj", "400", "300", "0.27", "--view", "front", "--yaw", "-35",
                    "--pitch", "20", "--light-angle", "1", "-1", "1"]),
    ("bare-model", ["examples/knot.obj", "480", "360", "0.9", "--auto"]),
    ("lines-material", [CAR, "320", "240", "0.9", "--auto", "--lines", "material"]),
    ("lines-depth", [CAR, "320", "240", "0.9", "--auto", "--lines", "depth"]),
    ("lines-crease", [CAR, "320", "240", "0.9", "--auto", "--lines", "crease"]),
    ("lines-all", [CAR, "320", "240", "0.9", "--auto"]),
    ("lines-wide", [CAR, "1920", "1080", "0.9", "--auto", "--line-width", "3"]),
    ("fill-white", [CAR, "320", "240", "0.9", "--auto", "--fill", "white"]),
    ("fill-bands", [CAR, "320", "240", "0.9", "--auto", "--bands", "4", "--shadow-color", "0.25",
                    "0.25", "0.45"]),
    ("view-front", ["examples/rocket.obj", "160", "240", "0.9", "--fit", "--view", "front"]),
    ("view-right", ["examples/rocket.obj", "160", "240", "0.9", "--fit", "--view", "right"]),
    ("view-top", ["examples/rocket.obj", "160", "240", "0.9", "--fit", "--view", "top"]),
    ("view-iso", ["examples/rocket.obj", "160", "240", "0.9", "--fit", "--view", "iso"]),
    ("strokes-bracket", ["examples/bracket.stl", "480", "360", "0.9", "--auto", "--up", "z",
                         "--line-width", "1.5", "--default-color", "1", "1", "1"]),
    ("plotter-bracket", ["examples/bracket.stl", "480", "360", "0.9", "--auto", "--up", "z",
                         "--format", "svg", "--svg-fills", "none"]),
    ("isometric", [CAR, "480", "360", "0.9", "--fit", "--view", "iso"]),
    ("z-up", [MESH + "assimp/regr01.obj", "480", "360", "0.9", "--fit", "--up", "z", "--view",
              "iso"]),
    ("stl-part", ["examples/bracket.stl", "480", "360", "0.9", "--fit", "--up", "z", "--view",
                  "iso"]),
    ("glb-model", ["examples/ring.glb", "480", "360", "0.9", "--fit", "--view", "front", "--pitch",
                   "35", "--smooth-normals"]),
    ("textures-before", [TEXTURED_CAR, "480", "360", "0.9", "--fit", "--view", "iso"]),
    ("textures-after", [TEXTURED_CAR, "480", "360", "0.9", "--fit", "--view", "iso",
                        "--textures"]),
    ("transparent", ["examples/rocket.obj", "240", "320", "0.9", "--fit", "--view", "iso",
                     "--light-angle", "1", "-1", "1", "--transparent"]),
    ("sprite-sheet", [MESH + "assimp/spider.obj", "120", "90", "0.9", "--view", "front", "--pitch",
                      "20", "--views", "8", "--sheet", "4", "--fit", "--transparent",
                      "--smooth-normals"]),
    ("gallery-spider", [MESH + "assimp/spider.obj", "240", "180", "0.9"] + LOOK),
    ("gallery-police", [CAR, "240", "180", "0.9"] + LOOK),
    ("gallery-regr01", [MESH + "assimp/regr01.obj", "240", "180", "0.9", "--up", "z"] + LOOK),
    ("gallery-cornell-box", [MESH + "tinyobjloader/cornell_box.obj", "240", "180", "0.9",
                             "--view", "back"] + LOOK),
    ("gallery-box", [MESH + "assimp/box_without_lineending.obj", "240", "180", "0.8"] + LOOK),
    ("gallery-concave-polygon", [MESH + "assimp/concave_polygon.obj", "240", "180", "0.9"]
     + LOOK),
]

# The turntable: (picture name, views, arguments); its views become the
# frames of one GIF.
TURNTABLE = ("turntable", 24, ["examples/knot.obj", "240", "240", "0.9", "--auto"])
FRAME_DELAY = 8  # hundredths of a second a frame: 12.5 frames a second


def lzw(indices, min_size):
    """The GIF flavour of LZW: variable-width codes from min_size + 1 bits,
    least significant bit first, a clear code first and whenever the table
    is full, an end code last."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, bits, nbits = bytearray(), 0, 0

    def put(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    width = min_size + 1
    table = {bytes([i]): i for i in range(clear)}
    put(clear, width)
    run = b""
    for i in indices:
        grown = run + bytes([i])
        if grown in table:
            run = grown
            continue
        put(table[run], width)
        if len(table) + 2 < 4096:
            table[grown] = len(table) + 2
            if len(table) + 2 > (1 << width):
                width += 1
        else:
            put(clear, width)
            table = {bytes([k]): k for k in range(clear)}
            width = min_size + 1
        run = bytes([i])
    put(table[run], width)
    put(end, width)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(width, height, frames, delay):
    """An endlessly looping GIF of frames (each a list of rows of RGB bytes)
    with the exact colours of the frames: at most 256 of them."""
    colours = sorted({row[i:i + 3] for rows in frames for row in rows
                      for i in range(0, len(row), 3)})
    if len(colours) > 256:
        raise ValueError("%d colours: a GIF holds 256" % len(colours))
    size = max(1, (len(colours) - 1).bit_length())  # the table holds 2^size colours
    index = {c: k for k, c in enumerate(colours)}
    table = b"".join(colours) + bytes(3 * ((1 << size) - len(colours)))
    data = bytearray(b"GIF89a" + width.to_bytes(2, "little") + height.to_bytes(2, "little") +
                     bytes([0x80 | (size - 1), 0, 0]) + table)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    min_size = max(2, size)
    for rows in frames:
        data += b"\x21\xF9\x04\x00" + delay.to_bytes(2, "little") + b"\x00\x00"
        data += (b"\x2C" + bytes(4) + width.to_bytes(2, "little") +
                 height.to_bytes(2, "little") + b"\x00")
        codes = lzw([index[row[i:i + 3]] for row in rows for i in range(0, len(row), 3)],
                    min_size)
        data.append(min_size)
        for k in range(0, len(codes), 255):
            block = codes[k:k + 255]
            data += bytes([len(block)]) + block
        data.append(0)
    data.append(0x3B)
    return bytes(data)


def turntable(program, scratch):
    """The turntable's GIF, drawn into scratch."""
    name, views, args = TURNTABLE
    base = os.path.join(scratch, name + ".bmp")
    subprocess.run([program] + args + ["--views", str(views), "-o", base], cwd=ROOT, check=True,
                   stderr=subprocess.DEVNULL)
    return frames_gif([os.path.join(scratch, "%s_%02d.bmp" % (name, k)) for k in range(views)],
                      FRAME_DELAY)


def frames_gif(paths, delay):
    """The looping GIF of the BMP pictures at paths, in their order (what
    scripts/frames_to_gif.py writes)."""
    frames = []
    for path in paths:
        with open(path, "rb") as f:
            width, height, rows = bmp_to_png.read_rows(f.read())
        frames.append(rows)
    return gif(width, height, frames, delay)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def unfilter(kind, row, prior, bpp):
    """One row of a PNG's inflated data without its filter (types 0 to 4)."""
    out = bytearray(row)
    for i in range(len(out)):
        a = out[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
        out[i] = (out[i] + predictor) & 0xFF
    return bytes(out)


def png_rows(path):
    """The rows of an 8-bit RGB or RGBA PNG, top row first, each as bytes of
    R, G, B (and A); and the number of channels."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, channels = 8, b"", 0, 3
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width = int.from_bytes(body[:4], "big")
            if body[8] != 8 or body[9] not in (2, 6) or body[12] != 0:
                raise ValueError("%s: not 8-bit RGB or RGBA without interlacing" % path)
            channels = 4 if body[9] == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + channels * width
    rows, prior = [], bytes(channels * width)
    for i in range(0, len(raw), stride):
        prior = unfilter(raw[i], raw[i + 1:i + stride], prior, channels)
        rows.append(prior)
    return rows, channels


def first_difference(actual, expected, channels=3):
    if len(actual) != len(expected):
        return "%d rows instead of %d" % (len(actual), len(expected))
    n = channels
    for y, (a, e) in enumerate(zip(actual, expected)):
        if a != e:
            if len(a) != len(e):
                return "rows of %d pixels instead of %d" % (len(a) // n, len(e) // n)
            x = next(i for i in range(0, len(a), n) if a[i:i + n] != e[i:i + n]) // n
            return "pixel (%d, %d) from the top: %s instead of %s" % (
                x, y, a[n * x:n * x + n].hex(), e[n * x:n * x + n].hex())
    return None


def compare(png, rows, channels):
    """Why the committed picture `png` differs from these rows, or None."""
    if not os.path.exists(png):
        return "missing"
    expected, expected_channels = png_rows(png)
    if expected_channels != channels:
        return "%d channels instead of %d" % (channels, expected_channels)
    return first_difference(rows, expected, channels)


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
            png = os.path.join(docs, name + ".png")
            if "svg" in args:  # the program's own SVG, compared byte for byte
                svg = os.path.join(docs, name + ".svg")
                drawn = os.path.join(scratch, name + ".svg") if check else svg
                subprocess.run([program] + args + ["-o", drawn], cwd=ROOT, check=True,
                               stderr=subprocess.DEVNULL)
                if check and (not os.path.exists(svg) or
                              open(svg, "rb").read() != open(drawn, "rb").read()):
                    print("%s: not the SVG the program writes" % os.path.relpath(svg, ROOT))
                    failures += 1
                continue
            if "--transparent" in args:  # the program's own PNG, with its alpha channel
                drawn = os.path.join(scratch, name + ".png") if check else png
                subprocess.run([program] + args + ["-o", drawn], cwd=ROOT, check=True,
                               stderr=subprocess.DEVNULL)
                if not check:
                    continue
                rows, channels = png_rows(drawn)
            else:
                bmp = os.path.join(scratch, name + ".bmp")
                subprocess.run([program] + args + ["-o", bmp], cwd=ROOT, check=True,
                               stderr=subprocess.DEVNULL)
                with open(bmp, "rb") as f:
                    width, height, rows = bmp_to_png.read_rows(f.read())
                channels = 3
                if not check:
                    bmp_to_png.write_png(png, width, height, rows)
                    continue
            problem = compare(png, rows, channels)
            if problem:
                print("%s: %s" % (os.path.relpath(png, ROOT), problem))
                failures += 1
        animation = turntable(program, scratch)
        path = os.path.join(docs, TURNTABLE[0] + ".gif")
        if not check:
            with open(path, "wb") as f:
                f.write(animation)
        elif not os.path.exists(path) or open(path, "rb").read() != animation:
            print("%s: not the GIF of the views the program draws" % os.path.relpath(path, ROOT))
            failures += 1
    if check:
        print("%d of %d recipe pictures differ" % (failures, len(RECIPES) + 1))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
