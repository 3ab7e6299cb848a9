#!/usr/bin/env python3
"""Writes small models in every format the program reads, each beside the
same mesh as OBJ, and checks that each draws the same picture as its OBJ.
Standard library only; the output is deterministic.

    python3 scripts/make_format_models.py --out DIR
    python3 scripts/make_format_models.py --check --program PATH
    python3 scripts/make_format_models.py --convert MODEL.obj --out DIR [--formats all]

--out      write the models into DIR: a cube and a torus as binary and ASCII
           STL, PLY (ASCII, binary of either byte order), OFF, glTF (with its
           buffer), GLB, AC3D, DirectX text and 3MF (read by the general
           importer), and the OBJ files they are compared with
--check    write them into a scratch folder, draw each with the program and
           its OBJ twin, and exit 1 on the first pair whose bytes differ
--convert  write the positions, normals and faces of an OBJ file (v, vn and
           f lines; materials are dropped) as binary STL and GLB into DIR,
           for the benchmarks; with --formats all, also as binary and ASCII
           PLY, OFF and 3MF (positions and faces only)
--part     write the examples' STL part (a bracket, Z-up, in millimetres)
           and GLB model into DIR
"""
import argparse
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import zipfile


def f32(x):
    """x as the nearest float, so that every format holds the same value."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def cube():
    points = [(x, y, z) for x in (-1.0, 1.0) for y in (-1.0, 1.0) for z in (-1.0, 1.0)]
    quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    return points, quads


def torus(rings=12, sides=8, big=1.0, small=0.35):
    points = []
    for i in range(rings):
        u = 2 * math.pi * i / rings
        for j in range(sides):
            v = 2 * math.pi * j / sides
            r = big + small * math.cos(v)
            points.append((f32(r * math.cos(u)), f32(small * math.sin(v)), f32(r * math.sin(u))))
    quads = []
    for i in range(rings):
        for j in range(sides):
            a, b = i * sides + j, ((i + 1) % rings) * sides + j
            c, d = ((i + 1) % rings) * sides + (j + 1) % sides, i * sides + (j + 1) % sides
            quads.append((a, d, c, b))
    return points, quads


def bracket():
    """An L-shaped bracket in millimetres, Z up: a 40 x 30 x 4 base and a
    30 x 4 x 25 upright, as eight-cornered boxes."""
    def box(x0, y0, z0, x1, y1, z1, base):
        pts = [(x, y, z) for x in (x0, x1) for y in (y0, y1) for z in (z0, z1)]
        quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4),
                 (1, 5, 7, 3)]
        return pts, [tuple(base + k for k in q) for q in quads]
    p1, q1 = box(0.0, 0.0, 0.0, 40.0, 30.0, 4.0, 0)
    p2, q2 = box(0.0, 26.0, 4.0, 40.0, 30.0, 29.0, 8)
    return p1 + p2, q1 + q2


def triangles(quads):
    return [(q[0], q[k - 1], q[k]) for q in quads for k in range(2, len(q))]


def num(x):
    return repr(float(x))


def face_normals(points, tris):
    out = []
    for a, b, c in tris:
        pa, pb, pc = points[a], points[b], points[c]
        e1 = [pa[i] - pb[i] for i in range(3)]
        e2 = [pa[i] - pc[i] for i in range(3)]
        n = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
             e1[0] * e2[1] - e1[1] * e2[0])
        out.append(n)
    return out


# ---- writers ----

def write_obj(path, points, polys, normals=None, mtl=None):
    with open(path, "w", newline="\n") as f:
        if mtl:
            f.write(f"mtllib {mtl[0]}\n")
        for p in points:
            f.write("v " + " ".join(num(x) for x in p) + "\n")
        for n in normals or []:
            f.write("vn " + " ".join(num(x) for x in n) + "\n")
        if mtl:
            f.write(f"usemtl {mtl[1]}\n")
        for poly in polys:
            if normals:
                f.write("f " + " ".join(f"{k + 1}//{k + 1}" for k in poly) + "\n")
            else:
                f.write("f " + " ".join(str(k + 1) for k in poly) + "\n")


def write_clay_mtl(path, name, colour):
    """The material that a glTF base colour becomes: clay of that colour."""
    with open(path, "w", newline="\n") as f:
        f.write(f"newmtl {name}\n")
        f.write("Ka " + " ".join(num(0.375 * c) for c in colour) + "\n")
        f.write("Kd " + " ".join(num(c) for c in colour) + "\n")
        f.write("Ks 0.15 0.15 0.15\nNs 30\n")


def write_stl_binary(path, points, tris):
    with open(path, "wb") as f:
        f.write(b"binary STL written by make_format_models.py".ljust(80, b" "))
        f.write(struct.pack("<I", len(tris)))
        for t in tris:
            f.write(struct.pack("<3f", 0.0, 0.0, 0.0))  # facet normals are not read
            for k in t:
                f.write(struct.pack("<3f", *points[k]))
            f.write(struct.pack("<H", 0))


def write_stl_ascii(path, points, tris):
    with open(path, "w", newline="\n") as f:
        f.write("solid model\n")
        for t in tris:
            f.write("  facet normal 0 0 0\n    outer loop\n")
            for k in t:
                f.write("      vertex " + " ".join(num(x) for x in points[k]) + "\n")
            f.write("    endloop\n  endfacet\n")
        f.write("endsolid model\n")


def write_ply(path, points, polys, encoding):
    header = ["ply", f"format {encoding} 1.0", "comment written by make_format_models.py",
              f"element vertex {len(points)}", "property float x", "property float y",
              "property float z", "property uchar red", "property uchar green",
              "property uchar blue", f"element face {len(polys)}",
              "property list uchar int vertex_indices", "end_header"]
    with open(path, "wb") as f:
        f.write(("\n".join(header) + "\n").encode())
        if encoding == "ascii":
            for p in points:
                f.write((" ".join(num(x) for x in p) + " 200 100 50\n").encode())
            for poly in polys:
                f.write((f"{len(poly)} " + " ".join(map(str, poly)) + "\n").encode())
            return
        e = "<" if encoding == "binary_little_endian" else ">"
        for p in points:
            f.write(struct.pack(e + "3f3B", *p, 200, 100, 50))
        for poly in polys:
            f.write(struct.pack(e + "B" + "i" * len(poly), len(poly), *poly))


def write_off(path, points, polys):
    with open(path, "w", newline="\n") as f:
        f.write("OFF\n# written by make_format_models.py\n")
        f.write(f"{len(points)} {len(polys)} 0\n")
        for p in points:
            f.write(" ".join(num(x) for x in p) + "\n")
        for poly in polys:
            f.write(f"{len(poly)} " + " ".join(map(str, poly)) + " 0.5 0.5 0.5\n")


def gltf_parts(points, tris, normals=None, colour=None, node=None):
    """The JSON document and its binary buffer: one mesh of one primitive."""
    blob = b"".join(struct.pack("<3f", *p) for p in points)
    accessors = [{"bufferView": 0, "componentType": 5126, "count": len(points), "type": "VEC3"}]
    views = [{"buffer": 0, "byteOffset": 0, "byteLength": len(blob)}]
    attributes = {"POSITION": 0}
    if normals:
        n_blob = b"".join(struct.pack("<3f", *n) for n in normals)
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(n_blob)})
        accessors.append({"bufferView": 1, "componentType": 5126, "count": len(normals),
                          "type": "VEC3"})
        attributes["NORMAL"] = 1
        blob += n_blob
    i_blob = b"".join(struct.pack("<3I", *t) for t in tris)
    views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(i_blob)})
    accessors.append({"bufferView": len(views) - 1, "componentType": 5125,
                      "count": 3 * len(tris), "type": "SCALAR"})
    blob += i_blob
    primitive = {"attributes": attributes, "indices": len(accessors) - 1}
    doc = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
           "nodes": [dict(node or {}, mesh=0)], "meshes": [{"primitives": [primitive]}],
           "accessors": accessors, "bufferViews": views,
           "buffers": [{"byteLength": len(blob)}]}
    if colour:
        doc["materials"] = [{"pbrMetallicRoughness": {"baseColorFactor": list(colour) + [1.0]}}]
        primitive["material"] = 0
    return doc, blob


def gltf_document(primitives, nodes):
    """A document of one mesh whose primitives are (points, corners, mode):
    `corners` lists indices into the points, or is None for a primitive
    without indices. `nodes` are the scene's nodes, the first its root; each
    node that names no children and no mesh draws mesh 0."""
    blob, accessors, views, prims = b"", [], [], []

    def add(data, component, count, kind):
        nonlocal blob
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data)})
        accessors.append({"bufferView": len(views) - 1, "componentType": component,
                          "count": count, "type": kind})
        blob += data
        return len(accessors) - 1

    for points, corners, mode in primitives:
        prim = {"attributes": {"POSITION": add(b"".join(struct.pack("<3f", *p) for p in points),
                                               5126, len(points), "VEC3")},
                "mode": mode}
        if corners is not None:
            prim["indices"] = add(struct.pack(f"<{len(corners)}H", *corners), 5123,
                                  len(corners), "SCALAR")
            blob += b"\0" * (-len(blob) % 4)
        prims.append(prim)
    nodes = [dict(n) if "children" in n or "mesh" in n else dict(n, mesh=0) for n in nodes]
    doc = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": nodes,
           "meshes": [{"primitives": prims}], "accessors": accessors, "bufferViews": views,
           "buffers": [{"byteLength": len(blob)}]}
    return doc, blob


def strip_triangles(n):
    """The triangles of a strip of n corners, in glTF's winding."""
    return [(t, t + 1 + t % 2, t + 2 - t % 2) for t in range(n - 2)]


def fan_triangles(n):
    """The triangles of a fan of n corners, in glTF's winding."""
    return [(t + 1, t + 2, 0) for t in range(n - 2)]


def write_gltf(path, doc, blob):
    bin_name = os.path.splitext(os.path.basename(path))[0] + ".bin"
    doc["buffers"][0]["uri"] = bin_name
    with open(os.path.join(os.path.dirname(path), bin_name), "wb") as f:
        f.write(blob)
    with open(path, "w", newline="\n") as f:
        json.dump(doc, f, indent=1)


def write_glb(path, doc, blob):
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    blob += b"\0" * (-len(blob) % 4)
    with open(path, "wb") as f:
        f.write(b"glTF" + struct.pack("<II", 2, 12 + 8 + len(text) + 8 + len(blob)))
        f.write(struct.pack("<I", len(text)) + b"JSON" + text)
        f.write(struct.pack("<I", len(blob)) + b"BIN\0" + blob)


# ---- the set of models and their OBJ twins ----

def outward(p, name):
    """A point's smooth normal: from the centre of the cube, or from the
    torus's ring (radius 1 about the y axis) through the point."""
    if name == "cube":
        return p
    r = math.hypot(p[0], p[2])
    return (p[0] - p[0] / r, p[1], p[2] - p[2] / r)


FLAT = ["--default-material", "--autocompute-normals"]  # what the OBJ twin without materials needs
CULLED = ["--cull", "back"]  # for both of a pair whose winding matters
COLOUR = (0.75, 0.5, 0.25)
SHIFT = (0.5, 0.25, 0.0)


def write_models(out):
    """Writes every model; returns (model, its OBJ twin, flags for the twin[,
    flags for both])."""
    pairs = []
    for name, (points, quads) in (("cube", cube()), ("torus", torus())):
        tris = triangles(quads)
        obj = os.path.join(out, name + ".obj")
        write_obj(obj, points, quads)
        files = {
            name + ".stl": lambda p: write_stl_binary(p, points, tris),
            name + "_ascii.STL": lambda p: write_stl_ascii(p, points, tris),
            name + ".ply": lambda p: write_ply(p, points, quads, "ascii"),
            name + "_le.ply": lambda p: write_ply(p, points, quads, "binary_little_endian"),
            name + "_be.Ply": lambda p: write_ply(p, points, quads, "binary_big_endian"),
            name + ".off": lambda p: write_off(p, points, quads),
            name + ".gltf": lambda p: write_gltf(p, *gltf_parts(points, tris)),
        }
        for file_name, write in files.items():
            write(os.path.join(out, file_name))
            pairs.append((file_name, name + ".obj", FLAT))
        # A GLB with a base colour, per-corner normals and a node that moves it.
        normals = [tuple(f32(v) for v in outward(p, name)) for p in points]
        doc, blob = gltf_parts(points, tris, normals, COLOUR, {"translation": list(SHIFT)})
        write_glb(os.path.join(out, name + ".glb"), doc, blob)
        moved = [tuple(p[i] + SHIFT[i] for i in range(3)) for p in points]
        write_clay_mtl(os.path.join(out, name + "_glb.mtl"), "clay", COLOUR)
        write_obj(os.path.join(out, name + "_glb.obj"), moved, tris, normals,
                  (name + "_glb.mtl", "clay"))
        pairs.append((name + ".glb", name + "_glb.obj", []))
    write_transform_models(out, pairs)
    write_strip_models(out, pairs)
    write_rich_ply(out, pairs)
    write_long_tail_models(out, pairs)
    return pairs


# A node with a quaternion rotation (half a turn about y) and a scale under a
# parent that moves it, and a node that mirrors its mesh in x: placed as
# numbers that every step keeps exact, so that the OBJ twins hold the same
# points. A mirror turns the winding over, which the reader turns back.
TURN = {"rotation": [0.0, 1.0, 0.0, 0.0], "scale": [2.0, 0.5, 1.5]}
PARENT = {"translation": [0.25, -0.5, 0.0], "children": [1]}
MIRROR = {"scale": [-1.0, 1.0, 1.0], "translation": [0.5, 0.0, 0.0]}


def placed(point, node):
    """The point under the node's scale, then rotation, then translation."""
    s = node.get("scale", [1.0, 1.0, 1.0])
    p = [point[i] * s[i] for i in range(3)]
    if node.get("rotation") == [0.0, 1.0, 0.0, 0.0]:  # half a turn about y
        p = [-p[0], p[1], -p[2]]
    t = node.get("translation", [0.0, 0.0, 0.0])
    return tuple(p[i] + t[i] for i in range(3))


def write_transform_models(out, pairs):
    points, quads = torus()
    tris = triangles(quads)
    for name, nodes, chain in (("turned", [PARENT, TURN], [TURN, PARENT]),
                               ("mirrored", [MIRROR], [MIRROR])):
        moved = points
        for node in chain:
            moved = [placed(p, node) for p in moved]
        corners = [k for t in tris for k in t]
        doc, blob = gltf_document([(points, corners, 4)], nodes)
        write_gltf(os.path.join(out, name + ".gltf"), doc, blob)
        mirrored = name == "mirrored"
        write_obj(os.path.join(out, name + ".obj"), moved,
                  [(a, c, b) if mirrored else (a, b, c) for a, b, c in tris])
        pairs.append((name + ".gltf", name + ".obj", FLAT, CULLED))


def write_strip_models(out, pairs):
    """The torus as one strip for each ring (indexed) and the cube's sides
    as fans (without indices): the same triangles as OBJ faces."""
    points, _ = torus()
    rings, sides = 12, 8
    primitives, obj_points, obj_tris = [], [], []
    for i in range(rings):
        strip = []
        for j in range(sides + 1):
            strip += [((i + 1) % rings) * sides + j % sides, i * sides + j % sides]
        primitives.append((points, strip, 5))
        obj_tris += [tuple(strip[k] for k in t) for t in strip_triangles(len(strip))]
    obj_points = list(points)
    cube_points, quads = cube()
    for q in quads:
        corners = [tuple(x * 0.5 + 2.0 for x in cube_points[k]) for k in q]
        primitives.append((corners, None, 6))
        base = len(obj_points)
        obj_points += corners
        obj_tris += [tuple(base + k for k in t) for t in fan_triangles(len(corners))]
    doc, blob = gltf_document(primitives, [{}])
    write_glb(os.path.join(out, "strips.glb"), doc, blob)
    write_obj(os.path.join(out, "strips.obj"), obj_points, obj_tris)
    pairs.append(("strips.glb", "strips.obj", FLAT, CULLED))


def write_ac(path, points, quads, colour):
    """AC3D text: one material, a world of one polygon object."""
    with open(path, "w", newline="\n") as f:
        f.write("AC3Db\n")
        f.write('MATERIAL "clay" rgb ' + " ".join(num(c) for c in colour) +
                "  amb 0.2 0.2 0.2  emis 0 0 0  spec 0.15 0.15 0.15  shi 30  trans 0\n")
        f.write("OBJECT world\nkids 1\nOBJECT poly\nname \"model\"\n")
        f.write(f"numvert {len(points)}\n")
        for p in points:
            f.write(" ".join(num(x) for x in p) + "\n")
        f.write(f"numsurf {len(quads)}\n")
        for q in quads:
            f.write(f"SURF 0x10\nmat 0\nrefs {len(q)}\n")
            f.write("".join(f"{k} 0 0\n" for k in q))
        f.write("kids 0\n")


def write_x(path, points, quads, colour, shift):
    """DirectX text: left-handed, so z turned over and every face's corners
    in the other order, in a frame that moves the mesh by `shift`."""
    def vector(p):
        return ";".join(num(x) for x in p) + ";"
    with open(path, "w", newline="\n") as f:
        f.write("xof 0303txt 0032\n")
        f.write("Material clay {\n  " + ";".join(num(c) for c in colour) + ";1.0;;\n")
        f.write("  30.0;\n  0.15;0.15;0.15;;\n  0.0;0.0;0.0;;\n}\n")
        matrix = [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0,
                  shift[0], shift[1], -shift[2], 1.0]  # row vectors: the move in the last row
        f.write("Frame root {\n  FrameTransformMatrix {\n    " +
                ",".join(num(m) for m in matrix) + ";;\n  }\n")
        f.write(f"  Mesh model {{\n    {len(points)};\n")
        f.write(",\n".join("    " + vector((p[0], p[1], -p[2])) for p in points) + ";\n")
        f.write(f"    {len(quads)};\n")
        f.write(",\n".join(f"    {len(q)};" + ",".join(map(str, reversed(q))) + ";"
                            for q in quads) + ";\n")
        f.write(f"    MeshMaterialList {{\n      1;\n      {len(quads)};\n      " +
                ",".join("0" for _ in quads) + ";;\n      {clay}\n    }\n")
        f.write("  }\n}\n")


def write_3mf(path, points, quads):
    """3MF: a zip of the package's parts and one model part of triangles
    (each quad cut from its first corner, as the OBJ reader cuts it) and no
    material, so the importer's stand-in for none is drawn. The entries'
    times are fixed so that the file's bytes are too."""
    model = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<model unit="millimeter" xml:lang="en-US" '
             'xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">',
             '<resources>', '<object id="1" type="model">', '<mesh>', '<vertices>']
    model += [f'<vertex x="{num(p[0])}" y="{num(p[1])}" z="{num(p[2])}" />' for p in points]
    model += ['</vertices>', '<triangles>']
    for q in quads:
        for k in range(1, len(q) - 1):
            model.append(f'<triangle v1="{q[0]}" v2="{q[k]}" v3="{q[k + 1]}" />')
    model += ['</triangles>', '</mesh>', '</object>', '</resources>', '<build>',
              '<item objectid="1" />', '</build>', '</model>']
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="http://schemas.openxmlformats.org/'
            'package/2006/content-types"><Default Extension="rels" ContentType="application/'
            'vnd.openxmlformats-package.relationships+xml"/><Default Extension="model" '
            'ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>\n',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.'
            'openxmlformats.org/package/2006/relationships"><Relationship Target="/3D/3dmodel.model"'
            ' Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>'
            '</Relationships>\n',
        "3D/3dmodel.model": "\n".join(model) + "\n",
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0)), text)


def write_long_tail_models(out, pairs):
    """Formats of the general importer: AC3D, DirectX text with a frame that
    moves the mesh, each beside an OBJ of the same clay colour, both with flat
    normals; and 3MF, beside the OBJ without materials."""
    for name, (points, quads) in (("cube", cube()), ("torus", torus())):
        twin = name + "_clay.obj"
        write_clay_mtl(os.path.join(out, name + "_clay.mtl"), "clay", COLOUR)
        write_obj(os.path.join(out, twin), points, quads, None, (name + "_clay.mtl", "clay"))
        write_ac(os.path.join(out, name + ".ac"), points, quads, COLOUR)
        pairs.append((name + ".ac", twin, [], ["--autocompute-normals"]))
        moved = [tuple(p[i] + SHIFT[i] for i in range(3)) for p in points]
        write_obj(os.path.join(out, name + "_moved.obj"), moved, quads, None,
                  (name + "_clay.mtl", "clay"))
        write_x(os.path.join(out, name + ".x"), points, quads, COLOUR, SHIFT)
        pairs.append((name + ".x", name + "_moved.obj", [], ["--autocompute-normals"]))
        write_3mf(os.path.join(out, name + ".3mf"), points, quads)
        pairs.append((name + ".3mf", name + ".obj", FLAT, []))


def write_rich_ply(out, pairs):
    """PLY as exporters of scans write it: more vertex properties than the
    points (some before x), a face element whose corner list counts in int
    and holds uint corners, with a uchar-counted list and a scalar beside it,
    and an element of edges after the faces."""
    points, quads = torus()
    for encoding, suffix in (("ascii", ""), ("binary_little_endian", "_le"),
                             ("binary_big_endian", "_be")):
        header = ["ply", f"format {encoding} 1.0", f"element vertex {len(points)}",
                  "property double confidence", "property float x", "property float y",
                  "property float z", "property list uchar short tags", "property uchar alpha",
                  f"element face {len(quads)}", "property uchar flags",
                  "property list int uint vertex_indices",
                  "property list uchar float texcoord", "element edge 2",
                  "property int vertex1", "property int vertex2", "end_header"]
        e = "<" if encoding == "binary_little_endian" else ">"
        path = os.path.join(out, "scan" + suffix + ".ply")
        with open(path, "wb") as f:
            f.write(("\n".join(header) + "\n").encode())
            for i, p in enumerate(points):
                if encoding == "ascii":
                    f.write(f"0.5 {' '.join(num(x) for x in p)} 2 {i} -{i} 255\n".encode())
                else:
                    f.write(struct.pack(e + "d3fB2hB", 0.5, *p, 2, i, -i, 255))
            for q in quads:
                if encoding == "ascii":
                    f.write(f"7 {len(q)} {' '.join(map(str, q))} 2 0.25 0.75\n".encode())
                else:
                    f.write(struct.pack(e + "Bi" + "I" * len(q) + "B2f", 7, len(q), *q, 2,
                                        0.25, 0.75))
            for edge in ((0, 1), (1, 2)):
                f.write((f"{edge[0]} {edge[1]}\n".encode() if encoding == "ascii"
                         else struct.pack(e + "2i", *edge)))
        pairs.append(("scan" + suffix + ".ply", "torus.obj", FLAT))


def check(program):
    view = ["45", "33", "0.5", "--yaw", "30", "--pitch", "-20"]
    with tempfile.TemporaryDirectory() as out:
        pairs = write_models(out)
        for model, twin, flags, *shared in pairs:
            pictures = []
            for path, extra in ((model, []), (twin, flags)):
                picture = os.path.join(out, path + ".bmp")
                extra = extra + (shared[0] if shared else [])
                run = subprocess.run([program, path] + view + extra + ["-o", picture], cwd=out,
                                     capture_output=True, text=True)
                if run.returncode != 0:
                    print(f"{path}: status {run.returncode}: {run.stderr.strip()}")
                    return 1
                with open(picture, "rb") as f:
                    pictures.append(f.read())
            if pictures[0] != pictures[1]:
                print(f"{model} draws another picture than {twin}")
                return 1
            print(f"{model}: same picture as {twin}")
    return 0


def read_obj(path):
    points, normals, faces = [], [], []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            if fields[0] == "v":
                points.append(tuple(f32(float(x)) for x in fields[1:4]))
            elif fields[0] == "vn":
                normals.append(tuple(f32(float(x)) for x in fields[1:4]))
            elif fields[0] == "f":
                corners = []
                for c in fields[1:]:
                    parts = c.split("/")
                    n = int(parts[2]) - 1 if len(parts) > 2 and parts[2] else -1
                    corners.append((int(parts[0]) - 1, n))
                faces.extend((corners[0], corners[k - 1], corners[k])
                             for k in range(2, len(corners)))
    return points, normals, faces


def convert(path, out, formats):
    points, normals, faces = read_obj(path)
    base = os.path.join(out, os.path.splitext(os.path.basename(path))[0])
    write_stl_binary(base + ".stl", points, [tuple(c[0] for c in t) for t in faces])
    # glTF corners are (point, normal) pairs, each written once.
    index, corner_points, corner_normals, tris = {}, [], [], []
    for t in faces:
        tri = []
        for c in t:
            if c not in index:
                index[c] = len(corner_points)
                corner_points.append(points[c[0]])
                corner_normals.append(normals[c[1]] if c[1] >= 0 else (0.0, 0.0, 0.0))
            tri.append(index[c])
        tris.append(tuple(tri))
    has_normals = all(c[1] >= 0 for t in faces for c in t)
    write_glb(base + ".glb", *gltf_parts(corner_points, tris,
                                         corner_normals if has_normals else None))
    if formats == "all":
        plain = [tuple(c[0] for c in t) for t in faces]
        write_ply(base + ".ply", points, plain, "binary_little_endian")
        write_ply(base + "_ascii.ply", points, plain, "ascii")
        write_off(base + ".off", points, plain)
        write_3mf(base + ".3mf", points, plain)


def write_part(out):
    points, quads = bracket()
    write_stl_binary(os.path.join(out, "bracket.stl"), points, triangles(quads))
    points, quads = torus(32, 16)
    tris = triangles(quads)
    doc, blob = gltf_parts(points, tris, None, (0.9, 0.55, 0.2))
    write_glb(os.path.join(out, "ring.glb"), doc, blob)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--program", default="build/dev/src/tessilon")
    parser.add_argument("--convert")
    parser.add_argument("--formats", choices=("stl,glb", "all"), default="stl,glb")
    parser.add_argument("--part", action="store_true")
    args = parser.parse_args()
    if args.check:
        return check(os.path.abspath(args.program))
    if not args.out:
        parser.error("--out is needed")
    os.makedirs(args.out, exist_ok=True)
    if args.convert:
        convert(args.convert, args.out, args.formats)
    elif args.part:
        write_part(args.out)
    else:
        write_models(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
