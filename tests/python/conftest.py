"""What the Python module's tests share: the program to hold the module
against, the paths of the bundled models, and reading the program's PNG
pictures back into arrays."""
import os
import struct
import subprocess
import zlib

import numpy
import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXE = os.environ.get("TESSILON_EXE", os.path.join(ROOT, "build/release/src/tessilon"))


def model_path(relative):
    """A bundled model's path from the project's root."""
    return os.path.join(ROOT, relative)


def option_words(options):
    """Keyword options as the program's flags: underscores for dashes, True
    the flag alone, False nothing, a tuple its values."""
    words = []
    for name, value in options.items():
        flag = "--" + name.replace("_", "-")
        if value is True:
            words.append(flag)
        elif value is not False:
            values = value if isinstance(value, tuple) else (value,)
            words += [flag] + [str(v) for v in values]
    return words


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG without interlacing, as a
    (height, width, channels) uint8 array."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for r in range(height):
        kind = raw[r * (stride + 1)]
        line = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                nearest = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + nearest) & 255
        rows.append(bytes(line))
        previous = line
    return numpy.frombuffer(b"".join(rows), numpy.uint8).reshape(height, width, channels)


class Run:
    """One run of the program: its exit status, standard output and
    standard error's lines."""

    def __init__(self, args, cwd):
        done = subprocess.run([EXE] + args, cwd=cwd, capture_output=True, text=True)
        self.status = done.returncode
        self.stdout = done.stdout
        self.stderr = done.stderr.splitlines()


@pytest.fixture
def program(tmp_path):
    """Runs the program in a scratch folder of its own."""
    def run(args):
        return Run(args, tmp_path)
    return run


@pytest.fixture
def program_pictures(tmp_path):
    """The program's PNG pictures of `model` under `words`, read back: one
    array, or a list of them for numbered views."""
    def draw(model, width, height, scale, words):
        out = tmp_path / "pictures"
        out.mkdir()
        run = Run([model, str(width), str(height), str(scale)] + words +
                  ["--format", "png", "-o", str(out / "p.png")], tmp_path)
        assert run.status == 0, run.stderr
        names = sorted(os.listdir(out))
        pictures = [read_png(out / name) for name in names]
        return pictures[0] if names == ["p.png"] else pictures
    return draw
