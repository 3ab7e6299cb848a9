#!/usr/bin/env python3
"""Writes the textured test models and their textures. Standard library
only; the output is deterministic.

    python3 scripts/make_texture_models.py --out tests/data/mesh/textures
    python3 scripts/make_texture_models.py --stress MODEL.obj --out DIR

--out     the folder to write into: a quad with a checker texture of 2x2 flat
          cells (materials for plain, clamped and shifted lookups, and quads
          whose texture coordinates run from 0 to 2), a cube coloured from a
          palette texture (a PNG of palette type) named with a '\\'
          separator, quads whose texture is missing or corrupt, and the
          Kenney car (tests/data/mesh/kenney-car-kit, CC0) with its flat
          materials turned into one palette texture, as the asset kits
          colour their models; the checker quad as glTF with its texture
          beside it and as GLB with its texture inside
--stress  with --out: the stress model MODEL (scripts/gen_stress_model.py)
          as MODEL-textured.obj, its materials textured with one 2048 x 2048
          picture, for the benchmarks
"""
import argparse
import base64
import json
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The checker's cells, by where they show in the picture.
TOP_LEFT = (230, 60, 50)
TOP_RIGHT = (60, 180, 75)
BOTTOM_LEFT = (50, 90, 220)
BOTTOM_RIGHT = (240, 210, 40)


def png(width, height, rows, colour_type=2, depth=8, palette=None):
    """A PNG file: `rows` are the filtered-free rows' bytes, top row first."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    out += chunk(b"IDAT", zlib.compress(raw, 9))
    return out + chunk(b"IEND", b"")


def corrupt(data):
    """The texels' chunk with a wrong check value."""
    at = data.index(b"IEND") - 5
    return data[:at] + bytes([data[at] ^ 0x55]) + data[at + 1:]


def checker_png(side=8):
    half = side // 2
    rows = []
    for y in range(side):  # from the top
        row = []
        for x in range(side):
            cell = (TOP_LEFT if x < half else TOP_RIGHT) if y < half else \
                (BOTTOM_LEFT if x < half else BOTTOM_RIGHT)
            row.extend(cell)
        rows.append(row)
    return png(side, side, rows)


def quad(mtl, material, top):
    """A 2 x 2 quad facing the viewer, texture coordinates from 0 to `top`."""
    return (f"mtllib {mtl}\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
            f"vt 0 0\nvt {top} 0\nvt {top} {top}\nvt 0 {top}\nvn 0 0 1\n"
            f"usemtl {material}\nf 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n")


# The palette: 4 x 4 colours, one cell a colour.
PALETTE = [(230, 60, 50), (60, 180, 75), (50, 90, 220), (240, 210, 40),
           (245, 130, 48), (145, 30, 180), (70, 240, 240), (240, 50, 230),
           (210, 245, 60), (250, 190, 212), (0, 128, 128), (220, 190, 255),
           (170, 110, 40), (255, 250, 200), (128, 0, 0), (170, 255, 195)]


def palette_png():
    """4 x 4 texels of palette type at 4 bits a texel, one per colour."""
    rows = []
    for y in range(4):
        indices = [y * 4 + x for x in range(4)]
        rows.append([indices[0] << 4 | indices[1], indices[2] << 4 | indices[3]])
    return png(4, 4, rows, colour_type=3, depth=4, palette=PALETTE)


def cell_centre(index):
    """The texture coordinates of palette cell `index` (OBJ's v grows up)."""
    x, y = index % 4, index // 4
    return (x + 0.5) / 4, 1 - (y + 0.5) / 4


def palette_cube():
    points = [(x, y, z) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
    quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    lines = ["mtllib palette-cube.mtl"]
    lines += [f"v {x} {y} {z}" for x, y, z in points]
    lines += ["vt %.6g %.6g" % cell_centre(k) for k in range(len(quads))]
    lines.append("usemtl palette")
    for k, q in enumerate(quads):
        t = k + 1
        lines.append(f"f {q[0] + 1}/{t} {q[1] + 1}/{t} {q[2] + 1}/{t}")
        lines.append(f"f {q[0] + 1}/{t} {q[2] + 1}/{t} {q[3] + 1}/{t}")
    return "\n".join(lines) + "\n"


def textured_car():
    """The Kenney police car with each flat material's colour moved into a
    cell of one palette texture, and every face's texture coordinates at its
    material's cell: one material, colours from the texture."""
    folder = os.path.join(ROOT, "tests", "data", "mesh", "kenney-car-kit")
    colours = {}
    name = None
    with open(os.path.join(folder, "police.mtl")) as mtl:
        for line in mtl:
            words = line.split()
            if words[:1] == ["newmtl"]:
                name = words[1]
            elif words[:1] == ["Kd"]:
                colours[name] = tuple(round(float(w) * 255) for w in words[1:4])
    names = list(colours)
    texels = [colours[n] for n in names] + [(255, 255, 255)] * (16 - len(names))
    rows = [sum((list(texels[y * 4 + x]) for x in range(4)), []) for y in range(4)]
    out = ["# The Kenney police car (kenney-car-kit/police.obj, CC0) coloured",
           "# from a palette texture by scripts/make_texture_models.py.",
           "mtllib police-textured.mtl"]
    out += ["vt %.6g %.6g" % cell_centre(k) for k in range(len(names))]
    out.append("usemtl colormap")
    cell = 0
    with open(os.path.join(folder, "police.obj")) as obj:
        for line in obj:
            words = line.split()
            if not words or words[0] in ("vt", "mtllib", "#"):
                continue
            if words[0] == "usemtl":
                cell = names.index(words[1]) + 1
                continue
            if words[0] == "f":
                corners = []
                for corner in words[1:]:
                    parts = corner.split("/") + ["", ""]
                    corners.append(f"{parts[0]}/{cell}/{parts[2]}".rstrip("/"))
                out.append("f " + " ".join(corners))
                continue
            out.append(line.rstrip("\n"))
    return "\n".join(out) + "\n", png(4, 4, rows)


def gltf_quad(texture_png, glb):
    """The checker quad as glTF: its texture a file beside it (.gltf, with
    the buffer as a data URI) or held in the buffer (.glb). glTF's v grows
    down the picture, so the coordinates are OBJ's with v turned over."""
    points = [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)]
    uvs = [(0, 1), (1, 1), (1, 0), (0, 0)]
    blob = b"".join(struct.pack("<3f", *p) for p in points)
    blob += b"".join(struct.pack("<3f", 0, 0, 1) for _ in points)
    blob += b"".join(struct.pack("<2f", *t) for t in uvs)
    blob += struct.pack("<6H", 0, 1, 2, 0, 2, 3)
    views = [{"buffer": 0, "byteOffset": 0, "byteLength": 48},
             {"buffer": 0, "byteOffset": 48, "byteLength": 48},
             {"buffer": 0, "byteOffset": 96, "byteLength": 32},
             {"buffer": 0, "byteOffset": 128, "byteLength": 12}]
    image = {"uri": "checker.png"}
    if glb:
        image = {"bufferView": 4, "mimeType": "image/png"}
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(texture_png)})
        blob += texture_png + b"\0" * (-len(texture_png) % 4)
    doc = {
        "asset": {"version": "2.0"},
        "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2},
                                    "indices": 3, "material": 0}]}],
        "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
        "textures": [{"source": 0}],
        "images": [image],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
             "min": [-1, -1, 0], "max": [1, 1, 0]},
            {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC2"},
            {"bufferView": 3, "componentType": 5123, "count": 6, "type": "SCALAR"}],
        "bufferViews": views,
        "buffers": [{"byteLength": len(blob)}],
    }
    if not glb:
        doc["buffers"][0]["uri"] = ("data:application/octet-stream;base64," +
                                    base64.b64encode(blob).decode())
        return json.dumps(doc, indent=1).encode()
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<II", len(text), 0x4E4F534A) + text
    body += struct.pack("<II", len(blob), 0x004E4942) + blob
    return struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body


def stress(model, out):
    """The model (with its texture coordinates, as scripts/gen_stress_model.py
    writes them) again, each of its materials given one 2048 x 2048 texture
    of 64 x 64-texel tiles."""
    side, tile = 2048, 64
    light, dark = bytes((230, 200, 90)) * tile, bytes((40, 120, 220)) * tile
    rows = []
    for y in range(side):
        first, second = (light, dark) if (y // tile) % 2 == 0 else (dark, light)
        rows.append((first + second) * (side // tile // 2))
    with open(os.path.join(out, "stress-texture.png"), "wb") as f:
        f.write(png(side, side, rows))
    base = os.path.splitext(model)[0]
    name = os.path.basename(base) + "-textured"
    with open(base + ".mtl") as src, open(os.path.join(out, name + ".mtl"), "w") as dst:
        for line in src:
            dst.write(line)
            if line.startswith("newmtl"):
                dst.write("map_Kd stress-texture.png\n")
    with open(model) as src, open(os.path.join(out, name + ".obj"), "w") as dst:
        for line in src:
            dst.write(f"mtllib {name}.mtl\n" if line.startswith("mtllib") else line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--stress")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if args.stress:
        stress(args.stress, args.out)
        return
    files = {
        "checker.png": checker_png(),
        "checker.mtl": ("newmtl checker\nKa 0.2 0.2 0.2\nKd 1 1 1\nKs 0 0 0\n"
                        "map_Kd checker.png\n\n"
                        "newmtl checker_clamp\nKa 0.2 0.2 0.2\nKd 1 1 1\nKs 0 0 0\n"
                        "map_Kd -clamp on checker.png\n\n"
                        "newmtl checker_shifted\nKa 0.2 0.2 0.2\nKd 1 1 1\nKs 0 0 0\n"
                        "map_Kd -blendu off -o 0.5 0.5 -s 1 1 1 checker.png\n\n"
                        "newmtl missing\nKa 0.2 0.2 0.2\nKd 0.5 0.5 0.5\nmap_Kd nothere.png\n\n"
                        "newmtl corrupt\nKa 0.2 0.2 0.2\nKd 0.5 0.5 0.5\nmap_Kd corrupt.png\n"),
        "checker.obj": quad("checker.mtl", "checker", 1),
        "checker-repeat.obj": quad("checker.mtl", "checker", 2),
        "checker-clamp.obj": quad("checker.mtl", "checker_clamp", 2),
        "checker-shifted.obj": quad("checker.mtl", "checker_shifted", 1),
        "missing.obj": quad("checker.mtl", "missing", 1),
        "corrupt.obj": quad("checker.mtl", "corrupt", 1),
        # The texels' chunk's check value changed: the check fails.
        "corrupt.png": corrupt(checker_png()),
        "palette.png": palette_png(),
        "palette-cube.mtl": "newmtl palette\nKa 0.3 0.3 0.3\nKd 0 0 0\nmap_Kd .\\palette.png\n",
        "palette-cube.obj": palette_cube(),
    }
    files["checker.gltf"] = gltf_quad(files["checker.png"], glb=False)
    files["checker.glb"] = gltf_quad(files["checker.png"], glb=True)
    car, car_texture = textured_car()
    files["police-textured.obj"] = car
    files["police-textured.mtl"] = "newmtl colormap\nKd 1 1 1\nmap_Kd colormap.png\n"
    files["colormap.png"] = car_texture
    for name, data in files.items():
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(os.path.join(args.out, name), mode) as f:
            f.write(data)


if __name__ == "__main__":
    main()
