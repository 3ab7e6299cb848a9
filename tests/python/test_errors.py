"""Errors raise Python exceptions carrying the program's own message."""
import pytest

import tessilon
from conftest import model_path, option_words

ROCKET = model_path("examples/rocket.obj")

# (name, width, height, scale, options, the program's flags where the
# options' words are not): each refused by the command line.
REFUSED = [
    ("BadWidth", 0, 10, 1, {}, None),
    ("BadHeight", 10, 70000, 1, {}, None),
    ("BadScale", 10, 10, 0, {}, None),
    ("UnknownOption", 10, 10, 1, {"bogus": 1}, None),
    ("UnknownOptionSetFalse", 10, 10, 1, {"tranparent": False}, ["--tranparent"]),
    ("TooFewValues", 10, 10, 1, {"background": (1, 2)}, None),
    ("BadColour", 10, 10, 1, {"line_color": (1, "x", 0)}, None),
    ("BadLines", 10, 10, 1, {"lines": "material,outline"}, None),
    ("BadCull", 10, 10, 1, {"cull": "sideways"}, None),
    ("BadUp", 10, 10, 1, {"up": "w"}, None),
    ("BadCreaseAngle", 10, 10, 1, {"crease_angle": 200}, None),
    ("ThreadsZero", 10, 10, 1, {"threads": 0}, None),
    ("ThreadsNotDecimal", 10, 10, 1, {"threads": "2x"}, None),
    ("TooManyViews", 10, 10, 1, {"views": 361}, None),
    ("SheetWithoutViews", 10, 10, 1, {"sheet": 2}, None),
    ("SheetTooLarge", 20000, 10, 1, {"views": 4, "sheet": 4}, None),
]


@pytest.mark.parametrize("name, width, height, scale, options, flags", REFUSED,
                         ids=[case[0] for case in REFUSED])
def test_refused_options_raise_value_error_with_the_programs_message(
        program, name, width, height, scale, options, flags):
    run = program([ROCKET, str(width), str(height), str(scale)] +
                  (option_words(options) if flags is None else flags))
    assert (run.status, run.stdout, len(run.stderr)) == (1, "", 1)
    model = tessilon.load(ROCKET)
    with pytest.raises(ValueError) as raised:
        model.render(width, height, scale, **options)
    assert str(raised.value) == run.stderr[0]


@pytest.mark.parametrize("options, message", [
    ({"output": "a.png"}, "--output has no use here: the pictures are returned as arrays"),
    ({"format": "tga"}, "--format has no use here: the pictures are returned as arrays"),
    ({"timings": True}, "--timings has no use here: nothing is reported"),
    ({"background": ("1", "0\x00", "0")}, "an option's value holds a NUL character"),
])
def test_options_about_files_are_refused(options, message):
    with pytest.raises(ValueError) as raised:
        tessilon.load(ROCKET).render(10, 10, 1, **options)
    assert str(raised.value) == message


def test_options_given_when_loading_are_read_as_flags():
    with pytest.raises(ValueError) as raised:
        tessilon.load(ROCKET, lines="outline")
    assert str(raised.value) == (
        "--lines expects material, depth and crease separated by commas, or all or none")


# (name, the model file's bytes, or None for no file)
BAD_MODELS = [
    ("Missing", None),
    ("BadVertex", b"v 1 2\nf 1 2 3\n"),
    ("NoFaces", b"v 0 0 0\nv 1 0 0\nv 0 1 0\n"),
    ("MissingLibrary", b"mtllib gone.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
]


@pytest.mark.parametrize("name, content", BAD_MODELS, ids=[case[0] for case in BAD_MODELS])
def test_a_bad_model_raises_with_the_programs_message(program, tmp_path, name, content):
    path = str(tmp_path / "model.obj")
    if content is not None:
        with open(path, "wb") as f:
            f.write(content)
    run = program([path, "10", "10", "1"])
    assert (run.status, run.stdout, len(run.stderr)) == (1, "", 1)
    expected_type = OSError if content is None else tessilon.ModelError
    with pytest.raises(expected_type) as raised:
        tessilon.load(path)
    assert type(raised.value) is expected_type and str(raised.value) == run.stderr[0]
    if content is not None:  # from bytes, the model is named model.<format>
        run = program(["model.obj", "10", "10", "1"])  # in tmp_path
        with pytest.raises(tessilon.ModelError) as raised:
            tessilon.load_bytes(content, "obj")
        assert str(raised.value) == run.stderr[0]


def test_model_error_is_a_value_error():
    assert issubclass(tessilon.ModelError, ValueError)
