"""Warnings go through Python's warnings module, each the program's line."""
import threading
import time
import warnings

import pytest

import tessilon
from conftest import model_path, option_words

MISSING = model_path("tests/data/mesh/textures/missing.obj")
LENIENT_MODEL = b"v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nf 1 2 3\ncurv 0 1 1 2\n"


def warning_lines(run):
    return [line for line in run.stderr if line.startswith("warning: ")]


def test_warnings_are_the_programs_lines_in_order(program, tmp_path):
    lenient = tmp_path / "lenient.obj"
    lenient.write_bytes(LENIENT_MODEL)
    # (model, options), each warned about when it is read
    cases = [(MISSING, {"textures": True, "fit": True}),
             (str(lenient), {"lenient": True, "default_material": True})]
    for model, options in cases:
        run = program([model, "16", "16", "0.9"] + option_words(options))
        assert run.status == 0 and warning_lines(run)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            tessilon.load(model, **options).render(16, 16, 0.9)
        assert [w.category for w in caught] == [tessilon.ModelWarning] * len(caught)
        assert [str(w.message) for w in caught] == warning_lines(run)


def test_a_warning_made_an_error_raises():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(tessilon.ModelWarning) as raised:
            tessilon.load(MISSING, textures=True)
    assert str(raised.value).startswith("warning: ")


def test_other_threads_run_while_a_picture_is_drawn():
    # The main thread counts while another draws; the longest pause between
    # its counts stays far below the drawing's time only when the
    # interpreter lock is released meanwhile.
    model = tessilon.load(model_path("examples/knot.obj"), auto=True)
    took = []

    def draw():
        start = time.perf_counter()
        model.render(1024, 1024, 0.9, threads=1)
        took.append(time.perf_counter() - start)

    worker = threading.Thread(target=draw)
    longest, last = 0.0, time.perf_counter()
    worker.start()
    while worker.is_alive():
        now = time.perf_counter()
        longest, last = max(longest, now - last), now
    worker.join()
    assert longest < took[0] / 2, (longest, took[0])
