#!/usr/bin/env python3
"""Writes the example models under examples/: every file there is made here,
deterministically, from nothing but this script (Python 3 standard library).

    python3 scripts/make_examples.py [output-directory]   (default: examples/)

rocket.obj / rocket.mtl: a stylised rocket in five materials -- a cream hull
with a red nose cone and stripe, four red fins, a porthole of blue glass in a
metal rim, a metal nozzle and an orange flame. The curved parts are surfaces
of revolution with smooth vertex normals, so the toon shading shows its two
diffuse bands and specular rims; outlines fall wherever two materials meet.

knot.obj: a bare model, as many scanned or exported models are: a trefoil
knot tube of quads with no normals, no materials and no material library,
sized in millimetres and placed away from the origin. The program shows it
only with --default-material, shades it smoothly only with --smooth-normals
and frames it only with --fit (the README's first recipe).

Conventions of the rocket: y is up, the rocket stands on the y axis with its porthole
facing +z (the front, as modelling tools show it and --view front draws it),
faces are wound counter-clockwise seen from outside, and every normal points
outward. It is built facing -z and turned half a turn about y at the end.
"""
import math
import os
import sys

SEGMENTS = 48  # around the y axis


def norm(v):
    length = math.sqrt(sum(c * c for c in v))
    return tuple(c / length for c in v)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


class ObjWriter:
    """Collects positions, normals and faces; indices are 1-based."""

    def __init__(self):
        self.points = []
        self.normals = []
        self.groups = []  # (material, [faces]); a face is [(point, normal), ...]

    def point(self, p):
        self.points.append(p)
        return len(self.points)

    def normal(self, n):
        self.normals.append(norm(n))
        return len(self.normals)

    def use(self, material):
        self.groups.append((material, []))

    def face(self, corners):
        """Corners (point index, normal index) counter-clockwise from outside.
        Checks the winding against the corner normals."""
        pts = [self.points[p - 1] for p, _ in corners]
        area = (0.0, 0.0, 0.0)
        for i in range(1, len(pts) - 1):
            c = cross(sub(pts[i], pts[0]), sub(pts[i + 1], pts[0]))
            area = tuple(a + b for a, b in zip(area, c))
        mean_normal = (0.0, 0.0, 0.0)
        for _, n in corners:
            mean_normal = tuple(a + b for a, b in zip(mean_normal, self.normals[n - 1]))
        assert dot(area, mean_normal) > 0.0, "face wound against its normals"
        self.groups[-1][1].append(corners)

    def turn_about_y(self):
        """Half a turn about the y axis: x and z change sign."""
        self.points = [(-x, y, -z) for x, y, z in self.points]
        self.normals = [(-x, y, -z) for x, y, z in self.normals]

    def write(self, path, mtllib, title):
        lines = ["# %s" % title, "# Made by scripts/make_examples.py; do not edit.",
                 "mtllib %s" % mtllib, "o %s" % os.path.splitext(os.path.basename(path))[0]]
        lines += ["v %s %s %s" % tuple(fmt(c) for c in p) for p in self.points]
        lines += ["vn %s %s %s" % tuple(fmt(c) for c in n) for n in self.normals]
        for material, faces in self.groups:
            lines.append("usemtl %s" % material)
            for corners in faces:
                lines.append("f " + " ".join("%d//%d" % c for c in corners))
        with open(path, "w", newline="\n") as f:
            f.write("\n".join(lines) + "\n")


def fmt(x):
    s = "%.4f" % x
    if s in ("-0.0000",):
        s = "0.0000"
    return s.rstrip("0").rstrip(".") if "." in s else s


def lathe(obj, profile, material, segments=SEGMENTS):
    """A surface of revolution about the y axis from a profile of (radius, y)
    running bottom to top. Vertex normals come from the profile's slope at
    each point (central differences), so the surface shades smoothly; a
    point given twice is a crease, where each copy takes the slope of its own
    side. A radius of 0 closes the surface with a fan of triangles there."""
    obj.use(material)
    rings = []
    n = len(profile)
    for i, (r, y) in enumerate(profile):
        r0, y0 = profile[max(i - 1, 0)]
        r1, y1 = profile[min(i + 1, n - 1)]
        if i + 1 < n and profile[i + 1] == (r, y):
            r1, y1 = r, y  # incoming side of a crease
        if i > 0 and profile[i - 1] == (r, y):
            r0, y0 = r, y  # outgoing side
        dr, dy = r1 - r0, y1 - y0
        nr, ny = dy, -dr  # outward in the profile plane when y runs upward
        ring = []
        for j in range(segments):
            t = 2.0 * math.pi * j / segments
            c, s = math.cos(t), math.sin(t)
            p = obj.point((r * c, y, r * s))
            q = obj.normal((nr * c, ny, nr * s))
            ring.append((p, q))
        rings.append((r, ring))
    for i in range(n - 1):
        if profile[i] == profile[i + 1]:
            continue  # a crease joins two copies of one ring
        (ra, a), (rb, b) = rings[i], rings[i + 1]
        for j in range(segments):
            k = (j + 1) % segments
            if ra == 0.0:
                obj.face([a[j], b[j], b[k]])
            elif rb == 0.0:
                obj.face([a[j], b[j], a[k]])
            else:
                obj.face([a[j], b[j], b[k], a[k]])


def arc(r0, y0, r1, y1, bulge, steps):
    """Profile points from (r0, y0) to (r1, y1), pushed outward along a sine
    bump of height `bulge` (both ends included)."""
    pts = []
    for i in range(steps + 1):
        t = i / steps
        r = r0 + (r1 - r0) * t + bulge * math.sin(math.pi * t)
        y = y0 + (y1 - y0) * t
        pts.append((r, y))
    return pts


def body_radius(y):
    """The hull's radius at height y (an elongated barrel)."""
    return 0.42 + 0.06 * math.cos(math.pi * y / 1.3)


def hull(obj):
    # Bottom skirt up to the stripe, the stripe, the hull above it, then the
    # nose cone: separate surfaces so each material edge is a crisp ring.
    def section(y0, y1, steps):
        return [(body_radius(y0 + (y1 - y0) * i / steps), y0 + (y1 - y0) * i / steps)
                for i in range(steps + 1)]

    bottom = (body_radius(-0.8), -0.8)
    lathe(obj, [(0.0, -0.8), bottom] + section(-0.8, -0.25, 6), "hull")
    lathe(obj, section(-0.25, -0.05, 3), "red")
    lathe(obj, section(-0.05, 0.55, 8), "hull")
    # Nose: from the hull's radius at 0.55 up to a rounded tip at 1.35.
    r0 = body_radius(0.55)
    nose = []
    for i in range(13):
        t = i / 12
        angle = t * math.pi / 2
        nose.append((r0 * math.cos(angle), 0.55 + 0.8 * math.sin(angle) ** 1.3))
    nose[-1] = (0.0, nose[-1][1])
    lathe(obj, nose, "red")


def nozzle_and_flame(obj):
    # The nozzle's top sits just inside the hull and the flame's top just
    # inside the nozzle, so no two surfaces are coplanar.
    lathe(obj, [(0.0, -1.02), (0.27, -1.02), (0.27, -1.02), (0.29, -0.96), (0.26, -0.88),
                (0.23, -0.79), (0.23, -0.79), (0.0, -0.79)], "metal")
    flame = [(0.0, -1.75)]
    for i in range(1, 10):
        t = i / 9
        flame.append((0.22 * math.sin(math.pi * 0.5 * t) ** 0.7, -1.75 + 0.74 * t))
    flame.append((0.0, -1.01))
    lathe(obj, flame, "flame", 32)


def fins(obj, count=4):
    # Each fin is a flat plate in the plane through the axis at angle phi,
    # with a thickness; its outline runs root-bottom, tip-bottom, tip-top,
    # root-top in (radial distance, y).
    outline = [(0.3, -1.0), (0.78, -1.12), (0.78, -0.85), (0.4, -0.3)]
    half = 0.035
    obj.use("red")
    for f in range(count):
        phi = 2.0 * math.pi * (f + 0.5) / count
        radial = (math.cos(phi), 0.0, math.sin(phi))
        side = (-math.sin(phi), 0.0, math.cos(phi))  # radial x up

        def at(u, y, s):
            return (u * radial[0] + s * side[0], y, u * radial[2] + s * side[2])

        plus = [obj.point(at(u, y, half)) for u, y in outline]
        minus = [obj.point(at(u, y, -half)) for u, y in outline]
        n_plus = obj.normal(side)
        n_minus = obj.normal(tuple(-c for c in side))
        # Seen from +side the outline runs counter-clockwise; from -side it
        # is reversed.
        obj.face([(p, n_plus) for p in plus])
        obj.face([(p, n_minus) for p in reversed(minus)])
        for i in range(len(outline)):
            k = (i + 1) % len(outline)
            (u0, y0), (u1, y1) = outline[i], outline[k]
            # Outward normal of the edge from (u0, y0) to (u1, y1) in the
            # fin's plane: (dy, -du) for a counter-clockwise outline in (u, y).
            eu, ey = (y1 - y0), -(u1 - u0)
            edge_normal = (eu * radial[0], ey, eu * radial[2])
            if dot(edge_normal, edge_normal) == 0.0:
                continue
            nq = obj.normal(edge_normal)
            obj.face([(plus[i], nq), (minus[i], nq), (minus[k], nq), (plus[k], nq)])


def porthole(obj):
    # A torus rim and a domed glass disc facing -z, set into the hull at
    # height cy.
    cy = 0.18
    rz = -body_radius(cy)
    major, minor = 0.17, 0.045
    centre_z = rz - 0.005
    rings, tube = 40, 16

    def rim_point(a, b):
        # a: around the porthole's axis (-z); b: around the tube.
        ca, sa, cb, sb = math.cos(a), math.sin(a), math.cos(b), math.sin(b)
        n = (cb * ca, cb * sa, -sb)
        p = ((major + minor * cb) * ca, cy + (major + minor * cb) * sa, centre_z - minor * sb)
        return p, n

    obj.use("metal")
    grid = []
    for i in range(rings):
        row = []
        for j in range(tube):
            p, n = rim_point(2 * math.pi * i / rings, 2 * math.pi * j / tube)
            row.append((obj.point(p), obj.normal(n)))
        grid.append(row)
    for i in range(rings):
        for j in range(tube):
            i2, j2 = (i + 1) % rings, (j + 1) % tube
            obj.face([grid[i][j], grid[i][j2], grid[i2][j2], grid[i2][j]])

    # Glass: a shallow spherical cap of radius R bulging toward -z.
    obj.use("glass")
    cap_r = major
    depth = 0.05
    sphere_r = (cap_r * cap_r + depth * depth) / (2 * depth)
    base_z = centre_z + 0.01
    centre = (0.0, cy, base_z - depth + sphere_r)
    steps = 6
    rows = []
    for s in range(steps + 1):
        rho = cap_r * s / steps
        ring = []
        count = 1 if s == 0 else rings
        for i in range(count):
            a = 2 * math.pi * i / rings
            x, y = rho * math.cos(a), cy + rho * math.sin(a)
            z = centre[2] - math.sqrt(sphere_r * sphere_r - rho * rho)
            n = (x - centre[0], y - centre[1], z - centre[2])
            ring.append((obj.point((x, y, z)), obj.normal(n)))
        rows.append(ring)
    for s in range(steps):
        a, b = rows[s], rows[s + 1]
        for i in range(rings):
            k = (i + 1) % rings
            if s == 0:
                obj.face([a[0], b[k], b[i]])
            else:
                obj.face([a[i], a[k], b[k], b[i]])


MATERIALS = """\
# Materials of rocket.obj. Made by scripts/make_examples.py; do not edit.
newmtl hull
Ka 0.22 0.22 0.24
Kd 0.85 0.84 0.78
Ks 0.60 0.60 0.60
Ns 2

newmtl red
Ka 0.22 0.03 0.03
Kd 0.88 0.14 0.12
Ks 0.70 0.70 0.70
Ns 2

newmtl metal
Ka 0.12 0.13 0.15
Kd 0.45 0.48 0.52
Ks 1.00 1.00 1.00
Ns 2

newmtl glass
Ka 0.04 0.10 0.22
Kd 0.20 0.48 0.90
Ks 1.00 1.00 1.00
Ns 1.5

newmtl flame
Ka 0.65 0.32 0.02
Kd 0.45 0.35 0.08
Ks 0.00 0.00 0.00
Ns 1
"""


def make_rocket(directory):
    obj = ObjWriter()
    hull(obj)
    nozzle_and_flame(obj)
    fins(obj)
    porthole(obj)
    obj.turn_about_y()
    obj.write(os.path.join(directory, "rocket.obj"), "rocket.mtl",
              "A stylised rocket in five materials, y up, porthole facing +z.")
    with open(os.path.join(directory, "rocket.mtl"), "w", newline="\n") as f:
        f.write(MATERIALS)


def make_knot(directory, steps=192, sides=12):
    """A tube of radius 9 around the trefoil curve (sin t + 2 sin 2t,
    cos t - 2 cos 2t, -sin 3t) scaled by 25 and moved to (120, 80, -40).
    Quads are wound counter-clockwise seen from outside; positions are shared
    between neighbouring quads through their indices, as exporters write
    them, so smoothing can find the faces around each position."""

    def curve(t):
        return (math.sin(t) + 2 * math.sin(2 * t), math.cos(t) - 2 * math.cos(2 * t),
                -math.sin(3 * t))

    centre, scale, radius = (120.0, 80.0, -40.0), 25.0, 9.0
    points = []
    for i in range(steps):
        t = 2 * math.pi * i / steps
        p = curve(t)
        ahead = curve(t + 1e-4)
        tangent = norm(sub(ahead, p))
        side = norm(cross(tangent, (0.0, 0.0, 1.0)))
        up = cross(side, tangent)
        for j in range(sides):
            a = 2 * math.pi * j / sides
            offset = tuple(radius * (math.cos(a) * s + math.sin(a) * u) for s, u in zip(side, up))
            points.append(tuple(c + scale * q + o for c, q, o in zip(centre, p, offset)))
    lines = ["# A trefoil knot tube: no normals, no materials, millimetres, off the origin.",
             "# Made by scripts/make_examples.py; do not edit.", "o knot"]
    lines += ["v %s %s %s" % tuple(fmt(c) for c in p) for p in points]

    def index(i, j):
        return (i % steps) * sides + (j % sides) + 1

    for i in range(steps):
        for j in range(sides):
            lines.append("f %d %d %d %d" % (index(i, j), index(i + 1, j), index(i + 1, j + 1),
                                            index(i, j + 1)))
    with open(os.path.join(directory, "knot.obj"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    directory = argv[1] if len(argv) > 1 else os.path.join(root, "examples")
    os.makedirs(directory, exist_ok=True)
    make_rocket(directory)
    make_knot(directory)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
