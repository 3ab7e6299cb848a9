"""The README's Python recipe runs as written and draws what it says."""
import os
import re

import numpy

from conftest import ROOT


def python_blocks():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("\n## Python\n"):]
    section = section[:section.index("\n## ", 1)]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_turntable_recipe(monkeypatch):
    blocks = python_blocks()
    assert blocks
    monkeypatch.chdir(ROOT)  # the recipe's paths are the project's
    names = {}
    for block in blocks:
        exec(compile(block, "README.md", "exec"), names)
    knot, turntable = names["knot"], names["turntable"]
    assert turntable.shape == (24, 120, 160, 3) and turntable.dtype == numpy.uint8
    assert numpy.array_equal(names["sheet"], knot.render(160, 120, 0.9, views=24, sheet=6))
    for k, picture in enumerate(names["drawn"]):  # two threads drew as one does
        assert numpy.array_equal(picture, knot.render(160, 120, 0.9, yaw=35 + 60 * k))
