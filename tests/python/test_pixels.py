"""The module's arrays hold exactly the pixels of the program's PNG."""
import numpy
import pytest

import tessilon
from conftest import model_path, option_words

ROCKET = model_path("examples/rocket.obj")
KNOT = model_path("examples/knot.obj")
TEXTURED = model_path("tests/data/mesh/textures/police-textured.obj")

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
    ("NamedViewBands", KNOT, 64, 48, 0.9, {"auto": True},
     {"view": "front", "bands": 4, "shadow_color": (0.25, 0.25, 0.45)}),
    ("LinesAloneTransparent", ROCKET, 64, 48, 0.9, {},
     {"fit": True, "fill": "none", "lines": "all", "transparent": True, "view": "iso"}),
    ("StrokesTransparent", KNOT, 64, 48, 0.9, {"auto": True},
     {"line_style": "stroke", "line_width": 1.5, "transparent": True, "fill": "none"}),
    ("BandLevels", KNOT, 48, 48, 0.9, {"default_material": True},
     {"fit": True, "smooth_normals": True, "band_levels": "0.2,0.5,0.9"}),
    ("Textures", TEXTURED, 96, 72, 0.9, {},
     {"fit": True, "yaw": -140, "pitch": -25, "textures": True}),
    ("Stl", model_path("examples/bracket.stl"), 64, 48, 0.9, {"up": "z"},
     {"fit": True, "yaw": 35, "pitch": -25}),
    ("Glb", model_path("examples/ring.glb"), 64, 48, 0.9, {},
     {"fit": True, "pitch": -35, "smooth_normals": True}),
    ("GeneralImporter", model_path("tests/data/general/torus.fbx"), 64, 48, 0.9, {},
     {"auto": True}),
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


# (name, options given when loading, options given to render): the render
# asks for a model read otherwise.
REREAD = [
    ("SmoothNormals", {"default_material": True}, {"smooth_normals": True}),
    ("BandSmoothing", {"auto": True}, {"band_smoothing": 2}),
    ("DefaultColour", {"auto": True}, {"default_color": (0.9, 0.3, 0.1)}),
    ("FaceNormals", {"default_material": True}, {"autocompute_normals": True}),
    ("CreaseAngleKeptBySmoothing", {"auto": True}, {"crease_angle": 20}),
    ("Textures", {}, {"textures": True}),
]


@pytest.mark.parametrize("name, at_load, at_render", REREAD, ids=[case[0] for case in REREAD])
def test_a_render_under_options_that_change_the_model_reads_it_again(
        program_pictures, name, at_load, at_render):
    model_file = TEXTURED if name == "Textures" else KNOT
    model = tessilon.load(model_file, **at_load)
    first = model.render(48, 48, 0.9, fit=True)
    again = model.render(48, 48, 0.9, fit=True, **at_render)
    assert numpy.array_equal(again, program_pictures(
        model_file, 48, 48, 0.9, option_words(at_load) + ["--fit"] + option_words(at_render)))
    assert not numpy.array_equal(first, again)
    assert numpy.array_equal(model.render(48, 48, 0.9, fit=True), first)  # and back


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
