# Blender headless: draw a model's lines with Freestyle in the framing of
# `tessilon MODEL W H F --fit --yaw Y --pitch P` (the bare transform: x right,
# y up, smaller depth nearer), white surfaces, black lines; PNG and SVG.
# blender -b --factory-startup -P freestyle.py -- MODEL OUT_PREFIX W H FILL YAW PITCH CREASE_FACE_DEG THICKNESS
import sys, math
import bpy, addon_utils
from mathutils import Matrix, Vector

argv = sys.argv[sys.argv.index("--") + 1:]
model, out, W, H, fill, yaw, pitch, crease, thick = argv[0], argv[1], int(argv[2]), int(argv[3]), float(argv[4]), float(argv[5]), float(argv[6]), float(argv[7]), float(argv[8])

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
ext = model.rsplit(".", 1)[-1].lower()
if ext == "obj":
    bpy.ops.wm.obj_import(filepath=model, forward_axis='NEGATIVE_Z', up_axis='Y')
elif ext == "stl":
    bpy.ops.import_mesh.stl(filepath=model, axis_forward='-Z', axis_up='Y')
elif ext == "ply":
    bpy.ops.import_mesh.ply(filepath=model)
elif ext in ("glb", "gltf"):
    bpy.ops.import_scene.gltf(filepath=model)
objs = [o for o in scene.objects if o.type == 'MESH']
# Blender's importers turn Y-up files to Z-up; undo it so that the object's
# coordinates are the file's own.
to_file = Matrix.Rotation(-math.pi / 2, 4, 'X')
yawm = Matrix.Rotation(math.radians(yaw), 4, 'Y')
pitchm = Matrix.Rotation(math.radians(pitch), 4, 'X')
mirror = Matrix.Diagonal((1, 1, -1, 1))  # our depth grows away from the viewer
view = mirror @ pitchm @ yawm
for o in objs:
    o.matrix_world = view @ to_file @ o.matrix_world
bpy.context.view_layer.update()
xs, ys, zs = [], [], []
for o in objs:
    for v in o.data.vertices:
        p = o.matrix_world @ v.co
        xs.append(p.x); ys.append(p.y); zs.append(p.z)
bw, bh = max(xs) - min(xs), max(ys) - min(ys)
s = fill * min(W / bw if bw > 0 else 1e30, H / bh if bh > 0 else 1e30)
cx, cy = (max(xs) + min(xs)) / 2, (max(ys) + min(ys)) / 2
cam_data = bpy.data.cameras.new("cam")
cam_data.type = 'ORTHO'
cam_data.ortho_scale = max(W, H) / s
cam_data.clip_start = 0.001
cam_data.clip_end = (max(zs) - min(zs)) * 4 + 10
cam = bpy.data.objects.new("cam", cam_data)
scene.collection.objects.link(cam)
cam.location = (cx, cy, max(zs) + (max(zs) - min(zs)) + 1)
scene.camera = cam
def make_white(m):
    """The material's nodes replaced by a plain white emission."""
    m.use_nodes = True
    t = m.node_tree
    for n in list(t.nodes):
        t.nodes.remove(n)
    e = t.nodes.new("ShaderNodeEmission"); e.inputs[0].default_value = (1, 1, 1, 1)
    out = t.nodes.new("ShaderNodeOutputMaterial"); t.links.new(e.outputs[0], out.inputs[0])


white = bpy.data.materials.new("white")
make_white(white)
# Keep one slot per original material (material boundaries), all drawn white.
for o in objs:
    if len(o.material_slots) == 0:
        o.data.materials.append(white)
    else:
        for slot in o.material_slots:
            m = slot.material
            if m is None:
                slot.material = white
            else:
                make_white(m)
world = bpy.data.worlds.new("w"); world.color = (1, 1, 1); scene.world = world
scene.render.engine = 'CYCLES'
scene.cycles.samples = 8
scene.cycles.use_denoising = False
for v in scene.view_layers: v.cycles.use_denoising = False
scene.cycles.device = 'CPU'
scene.view_settings.view_transform = 'Standard'
scene.render.resolution_x, scene.render.resolution_y = W, H
scene.render.resolution_percentage = 100
scene.render.use_freestyle = True
scene.render.line_thickness_mode = 'ABSOLUTE'
scene.render.line_thickness = thick
vl = scene.view_layers[0]
fs = vl.freestyle_settings
fs.crease_angle = math.radians(crease)
ls = fs.linesets[0] if len(fs.linesets) else fs.linesets.new("lines")
ls.select_by_visibility = True
ls.visibility = 'VISIBLE'
ls.select_by_edge_types = True
ls.select_silhouette = True
ls.select_border = True
ls.select_crease = True
ls.select_material_boundary = True
if ls.linestyle is None:
    ls.linestyle = bpy.data.linestyles.new("style")
ls.linestyle.color = (0, 0, 0)
ls.linestyle.thickness = thick
addon_utils.enable("render_freestyle_svg")
scene.svg_export.use_svg_export = True
scene.render.filepath = out
scene.render.image_settings.file_format = 'PNG'
bpy.ops.render.render(write_still=True)
