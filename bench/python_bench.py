#!/usr/bin/env python3
"""One loaded model rendered many times by the Python module against as many
runs of the program.

    bench/python_bench.py [--exe build/release/src/tessilon]
                          [--module-dir build/release/python]
                          [--model examples/knot.obj] [--size 256]
                          [--renders 100] [--rounds 5] [--threads N]
                          [--flags=--auto]

Each round times the two ways in turn, after a warm-up round: --renders
calls of Model.render on a model loaded once, each at another yaw, and
--renders runs of the program with the same flags and yaws, each writing a
BMP that is read back into a NumPy array (the cheapest way to an array
without the module). Prints the median wall and CPU seconds of each way and
the median of the rounds' ratios of their rates. Run it with an interpreter that has NumPy (Debian's
/usr/bin/python3).
"""

import argparse
import os
import resource
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

import numpy

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def keyword_options(words):
    """The program's flags as the module's keyword options."""
    options, i = {}, 0
    while i < len(words):
        name = words[i][2:].replace("-", "_")
        values = []
        while i + 1 < len(words) and not words[i + 1].startswith("--"):
            i += 1
            values.append(words[i])
        options[name] = True if not values else values[0] if len(values) == 1 else tuple(values)
        i += 1
    return options


def read_bmp(path):
    """A 24-bit BMP's pixels as a (height, width, 3) RGB array, top row first."""
    with open(path, "rb") as f:
        data = f.read()
    offset, width, height = (int.from_bytes(data[a:a + 4], "little", signed=True)
                             for a in (10, 18, 22))
    stride = (width * 3 + 3) & ~3
    rows = numpy.frombuffer(data, numpy.uint8, stride * height, offset).reshape(height, stride)
    return rows[::-1, :width * 3].reshape(height, width, 3)[:, :, ::-1]


def cpu_seconds():
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def timed(work):
    wall, cpu = time.perf_counter(), cpu_seconds()
    work()
    return time.perf_counter() - wall, cpu_seconds() - cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(ROOT, "build/release/src/tessilon"))
    parser.add_argument("--module-dir", default=os.path.join(ROOT, "build/release/python"))
    parser.add_argument("--model", default=os.path.join(ROOT, "examples/knot.obj"))
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--renders", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--threads", type=int, default=0, help="0: the program's default")
    parser.add_argument("--flags", default="--auto", help="the look, as the program's flags")
    args = parser.parse_args()
    sys.path.insert(0, os.path.abspath(args.module_dir))
    import tessilon

    flags = shlex.split(args.flags) + (["--threads", str(args.threads)] if args.threads else [])
    options = keyword_options(flags)
    size = [str(args.size), str(args.size), "0.9"]
    model = tessilon.load(args.model, **options)
    work = tempfile.mkdtemp(prefix="tessilon_python_bench_")
    picture = os.path.join(work, "p.bmp")

    def module_renders():
        for k in range(args.renders):
            model.render(args.size, args.size, 0.9, yaw=k, **options)

    def program_runs():
        for k in range(args.renders):
            subprocess.run([args.exe, args.model] + size + flags + ["--yaw", str(k), "-o", picture],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            read_bmp(picture)

    # Both ways draw the same pixels.
    subprocess.run([args.exe, args.model] + size + flags + ["--yaw", "7", "-o", picture],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert numpy.array_equal(read_bmp(picture), model.render(args.size, args.size, 0.9, yaw=7,
                                                             **options))
    ways = {"module, one model": module_renders, "program runs": program_runs}
    wall = {way: [] for way in ways}
    cpu = {way: [] for way in ways}
    for round_ in range(args.rounds + 1):
        for way, run in ways.items():
            w, c = timed(run)
            if round_ > 0:  # the first round warms the caches
                wall[way].append(w)
                cpu[way].append(c)
    os.remove(picture)
    os.rmdir(work)
    print("%s at %dx%d %s, %d renders, median of %d rounds" %
          (os.path.relpath(args.model, ROOT), args.size, args.size, " ".join(flags),
           args.renders, args.rounds))
    print("| way | wall s | renders/s | CPU s |")
    print("|---|---|---|---|")
    for way in ways:
        w, c = statistics.median(wall[way]), statistics.median(cpu[way])
        print("| %s | %.3f | %.1f | %.3f |" % (way, w, args.renders / w, c))
    def paired(times):  # the median of the rounds' own ratios
        return statistics.median(p / m for p, m in zip(times["program runs"],
                                                       times["module, one model"]))

    print("rate ratio (module / program), median of the rounds: %.2f wall, %.2f CPU" %
          (paired(wall), paired(cpu)))


if __name__ == "__main__":
    main()
