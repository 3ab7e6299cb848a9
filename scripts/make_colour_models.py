#!/usr/bin/env python3
"""Writes the coloured test models. Standard library only; the output is
deterministic.

    python3 scripts/make_colour_models.py --out tests/data/mesh/colours
    python3 scripts/make_colour_models.py --knot 1000000 --out DIR

A square from -1 to 1 facing +z, cut into four quadrants, each in the colour
of its outer corner: as PLY vertex colours (uchar, with alpha), as PLY face
colours (uchar, binary, the nine points shared), as OBJ `v x y z r g b` and
as glTF COLOR_0 (normalised unsigned bytes, with alpha). Every channel is a
multiple of 51/255, which the decimal text writes exactly as the bytes
mean it. Also each of them without its colours (plain-*), and one square
whose four corners have four colours, mixed across it (OBJ).

With --knot TRIANGLES, instead a trefoil knot tube of about that many
triangles for the benchmarks, with normals, in colours that run around it
and across the tube, and without: knot.obj, knot-coloured.obj (`v x y z r g
b`), knot.ply and knot-coloured.ply (binary, uchar colours). Never commit
these.
"""
import math
import argparse
import base64
import json
import os
import struct

# The quadrants' colours as bytes, by where they show in the picture.
TOP_LEFT = (255, 51, 51)
TOP_RIGHT = (51, 204, 102)
BOTTOM_LEFT = (51, 102, 255)
BOTTOM_RIGHT = (255, 204, 51)

# Each quadrant: its lower-left corner and colour.
QUADRANTS = [((-1, 0), TOP_LEFT), ((0, 0), TOP_RIGHT), ((-1, -1), BOTTOM_LEFT),
             ((0, -1), BOTTOM_RIGHT)]


def decimal(byte):
    """The channel as OBJ writes it: byte / 255, exact for multiples of 51."""
    return {0: "0", 51: "0.2", 102: "0.4", 153: "0.6", 204: "0.8", 255: "1"}[byte]


def quadrant_points():
    """Four points per quadrant, counter-clockwise, with its colour."""
    points = []
    for (x, y), colour in QUADRANTS:
        for dx, dy in ((0, 0), (1, 0), (1, 1), (0, 1)):
            points.append(((x + dx, y + dy, 0), colour))
    return points


def vertex_ply(coloured=True):
    points = quadrant_points()
    colour = ["property uchar red", "property uchar green", "property uchar blue",
              "property uchar alpha"] if coloured else []
    lines = ["ply", "format ascii 1.0", "comment four quadrants in vertex colours",
             "element vertex %d" % len(points), "property float x", "property float y",
             "property float z"] + colour + ["element face 4",
                                             "property list uchar int vertex_indices",
                                             "end_header"]
    for (x, y, z), (r, g, b) in points:
        lines.append("%d %d %d" % (x, y, z) + (" %d %d %d 255" % (r, g, b) if coloured else ""))
    for q in range(4):
        lines.append("4 %d %d %d %d" % (4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3))
    return ("\n".join(lines) + "\n").encode()


def face_ply(coloured=True):
    grid = [(x, y) for y in (-1, 0, 1) for x in (-1, 0, 1)]  # point y * 3 + x
    colour = ["property uchar red", "property uchar green",
              "property uchar blue"] if coloured else []
    header = ["ply", "format binary_little_endian 1.0", "element vertex 9",
              "property float x", "property float y", "property float z", "element face 4",
              "property list uchar int vertex_indices"] + colour + ["end_header"]
    body = b"".join(struct.pack("<3f", x, y, 0) for x, y in grid)
    for (x, y), (r, g, b) in QUADRANTS:
        first = (y + 1) * 3 + (x + 1)
        body += struct.pack("<B4i", 4, first, first + 1, first + 4, first + 3)
        body += struct.pack("<3B", r, g, b) if coloured else b''
    return ("\n".join(header) + "\n").encode() + body


def quadrant_obj(coloured=True):
    lines = ["# four quadrants in vertex colours"]
    for (x, y, z), colour in quadrant_points():
        lines.append("v %d %d %d" % (x, y, z) +
                     (" " + " ".join(decimal(c) for c in colour) if coloured else ""))
    lines.append("vn 0 0 1")
    for q in range(4):
        lines.append("f %d//1 %d//1 %d//1 %d//1" % (4 * q + 1, 4 * q + 2, 4 * q + 3, 4 * q + 4))
    return ("\n".join(lines) + "\n").encode()


def quadrant_gltf(coloured=True):
    points = quadrant_points()
    positions = b"".join(struct.pack("<3f", *p) for p, _ in points)
    colours = b"".join(struct.pack("<4B", *c, 255) for _, c in points)
    indices = b"".join(struct.pack("<6H", 4 * q, 4 * q + 1, 4 * q + 2, 4 * q, 4 * q + 2, 4 * q + 3)
                       for q in range(4))
    data = positions + colours + indices
    views = [(0, len(positions)), (len(positions), len(colours)),
             (len(positions) + len(colours), len(indices))]
    doc = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "COLOR_0": 1} if coloured
                                    else {"POSITION": 0}, "indices": 2}]}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 16, "type": "VEC3",
             "min": [-1, -1, 0], "max": [1, 1, 0]},
            {"bufferView": 1, "componentType": 5121, "normalized": True, "count": 16,
             "type": "VEC4"},
            {"bufferView": 2, "componentType": 5123, "count": 24, "type": "SCALAR"},
        ],
        "bufferViews": [{"buffer": 0, "byteOffset": o, "byteLength": n} for o, n in views],
        "buffers": [{"byteLength": len(data),
                     "uri": "data:application/octet-stream;base64," +
                            base64.b64encode(data).decode()}],
    }
    return (json.dumps(doc, indent=1) + "\n").encode()


def gradient_obj():
    corners = [((-1, -1), BOTTOM_LEFT), ((1, -1), BOTTOM_RIGHT), ((1, 1), TOP_RIGHT),
               ((-1, 1), TOP_LEFT)]
    lines = ["# one square, its corners in four colours"]
    for (x, y), colour in corners:
        lines.append("v %d %d 0 %s" % (x, y, " ".join(decimal(c) for c in colour)))
    lines.append("vn 0 0 1")
    lines.append("f 1//1 2//1 3//1 4//1")
    return ("\n".join(lines) + "\n").encode()


def write_knots(directory, triangles):
    """The knot tube of `sides` points around and `steps` along, as OBJ and
    PLY, with and without colours."""
    sides = 200
    steps = max(3, triangles // (2 * sides))

    def curve(t):
        return (math.sin(t) + 2 * math.sin(2 * t), math.cos(t) - 2 * math.cos(2 * t),
                -math.sin(3 * t))

    points, normals, colours = [], [], []
    for i in range(steps):
        t = 2 * math.pi * i / steps
        p, ahead = curve(t), curve(t + 1e-4)
        tangent = [a - b for a, b in zip(ahead, p)]
        length = math.sqrt(sum(c * c for c in tangent))
        tangent = [c / length for c in tangent]
        side = [tangent[1], -tangent[0], 0.0]
        length = math.sqrt(sum(c * c for c in side))
        side = [c / length for c in side]
        up = [side[1] * tangent[2] - side[2] * tangent[1],
              side[2] * tangent[0] - side[0] * tangent[2],
              side[0] * tangent[1] - side[1] * tangent[0]]
        for j in range(sides):
            a = 2 * math.pi * j / sides
            n = [math.cos(a) * s + math.sin(a) * u for s, u in zip(side, up)]
            points.append([q + 0.35 * c for q, c in zip(p, n)])
            normals.append(n)
            colours.append((int(127.5 + 127.5 * math.sin(t)),
                            int(127.5 + 127.5 * math.cos(3 * t)),
                            int(127.5 + 127.5 * math.sin(a))))

    def index(i, j):
        return (i % steps) * sides + (j % sides)

    quads = [(index(i, j), index(i + 1, j), index(i + 1, j + 1), index(i, j + 1))
             for i in range(steps) for j in range(sides)]
    for coloured in (False, True):
        suffix = "-coloured" if coloured else ""
        with open(os.path.join(directory, "knot%s.obj" % suffix), "w", newline="\n") as f:
            for p, c in zip(points, colours):
                f.write("v %.6f %.6f %.6f" % tuple(p))
                f.write(" %s %s %s\n" % tuple("%.6f" % (v / 255) for v in c) if coloured
                        else "\n")
            for n in normals:
                f.write("vn %.6f %.6f %.6f\n" % tuple(n))
            for q in quads:
                f.write("f %d//%d %d//%d %d//%d %d//%d\n" %
                        tuple(k + 1 for v in q for k in (v, v)))
        header = ["ply", "format binary_little_endian 1.0", "element vertex %d" % len(points),
                  "property float x", "property float y", "property float z",
                  "property float nx", "property float ny", "property float nz"]
        if coloured:
            header += ["property uchar red", "property uchar green", "property uchar blue"]
        header += ["element face %d" % len(quads), "property list uchar int vertex_indices",
                   "end_header"]
        with open(os.path.join(directory, "knot%s.ply" % suffix), "wb") as f:
            f.write(("\n".join(header) + "\n").encode())
            colour = struct.Struct("<3B")
            for p, n, c in zip(points, normals, colours):
                f.write(struct.pack("<6f", *p, *n))
                if coloured:
                    f.write(colour.pack(*c))
            for q in quads:
                f.write(struct.pack("<B4i", 4, *q))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--knot", type=int, default=0)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if args.knot > 0:
        write_knots(args.out, args.knot)
        return
    files = {
        "quadrants-vertex.ply": vertex_ply(),
        "quadrants-face.ply": face_ply(),
        "quadrants.obj": quadrant_obj(),
        "quadrants.gltf": quadrant_gltf(),
        "plain-vertex.ply": vertex_ply(False),
        "plain-face.ply": face_ply(False),
        "plain.obj": quadrant_obj(False),
        "plain.gltf": quadrant_gltf(False),
        "gradient.obj": gradient_obj(),
    }
    for name, data in files.items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
