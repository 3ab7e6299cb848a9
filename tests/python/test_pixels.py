"""The module's arrays hold exactly the pixels of the program's PNG."""
import numpy
import pytest

import tessilon
from conftest import model_path, option_words

ROCKET = model_path("examples/rocket.obj")
KNOT = model_path("examples/knot.obj")

# (name, model, width, height, scale, options given when loading, options
# given to render)
CASES = [
    ("Plain", ROCKET, 64, 48, 0.9, {}, {}),
    ("Auto", KNOT, 80, 60, 0.9, {}, {"auto": True}),
    ("AutoUnderOwnFlags", KNOT, 80, 60, 0.9, {},
     {"auto": True, "lines": "none", "yaw": -20.5, "pitch": 10}),
    ("LoadOptionsComeFirst", KNOT, 80, 60, 0.9, {"auto": True, "yaw": 100},
     {"lines": "crease", "yaw": 3}),
    ("TransparentOnColour", ROCKET, 33, 21, 0.9, {},
     {"fit": True, "transparent": True, "background": (0.1, 0.2, 0.3)}),
    ("LineLook", ROCKET, 96, 64, 0.9, {},
     {"fit": True, "lines": "material,depth,crease", "line_width": 3,
      "line_color": (1, 0, 0), "crease_angle": 30}),
    ("LightCullUp", ROCKET, 64, 64, 0.8, {},
     {"fit": True, "light_angle": (1, -1, 1), "light_color": (1, 0.5, 0.25), "cull": "back",
      "up": "z"}),
    ("NegativeScaleNormals", KNOT, 50, 70, -0.7, {},
     {"autocompute_normals": True, "default_color": (0.2, 0.6, 0.9), "fit": True}),
    ("SmoothNormalsOneThread", KNOT, 64, 64, 0.9, {},
     {"fit": True, "default_material": True, "smooth_normals": True, "threads": 1}),
    ("ViewsAsList", KNOT, 40, 30, 0.9, {"auto": True}, {"views": 3, "transparent": True}),
    ("Sheet", KNOT, 40, 30, 0.9, {}, {"auto": True, "views": 5, "sheet": 2}),
    ("Textures", model_path("tests/data/mesh/textures/police-textured.obj"), 96, 72, 0.9, {},
     {"fit": True, "yaw": -140, "pitch": -25, "textures": True}),
    ("Stl", model_path("examples/bracket.stl"), 64, 48, 0.9, {"up": "z"},
     {"fit": True, "yaw": 35, "pitch": -25}),
    ("Glb", model_path("examples/ring.glb"), 64, 48, 0.9, {},
     {"fit": True, "pitch": -35, "smooth_normals": True}),
]


@pytest.mark.parametrize("name, model, width, height, scale, at_load, at_render", CASES,
                         ids=[case[0] for case in CASES])
def test_pixels_equal_the_programs_png(program_pictures, name, model, width, height, scale,
                                       at_load, at_render):
    expected = program_pictures(model, width, height, scale,
                                option_words(at_load) + option_words(at_render))
    got = tessilon.load(model, **at_load).render(width, height, scale, **at_render)
    if isinstance(expected, list):
        assert isinstance(got, list) and len(got) == len(expected)
    else:
        got, expected = [got], [expected]
    for g, e in zip(got, expected):
        assert g.dtype == numpy.uint8 and g.shape == e.shape
        assert numpy.array_equal(g, e)


def test_one_model_renders_again_under_options_that_change_it(program_pictures):
    # Smooth normals are made when the model is read: a render that asks
    # for others reads it anew, and one that asks for the first again gets
    # the first picture.
    model = tessilon.load(KNOT, default_material=True)
    flat = model.render(48, 48, 0.9, fit=True)
    smooth = model.render(48, 48, 0.9, fit=True, smooth_normals=True)
    assert numpy.array_equal(smooth, program_pictures(
        KNOT, 48, 48, 0.9, ["--default-material", "--fit", "--smooth-normals"]))
    assert not numpy.array_equal(flat, smooth)
    assert numpy.array_equal(model.render(48, 48, 0.9, fit=True), flat)


def test_sizes_and_scale_as_keywords():
    model = tessilon.load(ROCKET)
    assert numpy.array_equal(model.render(scale=0.9, height=20, width=30),
                             model.render(30, 20, 0.9))


def test_bytes_read_like_the_files(tmp_path):
    with open(ROCKET, "rb") as f:
        obj = f.read()
    with open(model_path("examples/rocket.mtl"), "rb") as f:
        mtl = f.read()
    with open(model_path("examples/ring.glb"), "rb") as f:
        glb = f.read()
    options = {"fit": True, "yaw": 30}
    assert numpy.array_equal(
        tessilon.load_bytes(obj, "obj", files={"rocket.mtl": mtl}).render(40, 40, 0.9, **options),
        tessilon.load(ROCKET).render(40, 40, 0.9, **options))
    assert numpy.array_equal(
        tessilon.load_bytes(memoryview(glb), "glb").render(40, 40, 0.9, **options),
        tessilon.load(model_path("examples/ring.glb")).render(40, 40, 0.9, **options))
