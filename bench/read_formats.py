#!/usr/bin/env python3
"""Reading speed of every format, one build beside another.

    bench/read_formats.py --exe NEW [--exe OLD] [--faces 1000000] [--runs 5]
                          [--threads 2] [--models DIR]

One mesh (scripts/gen_stress_model.py's torus grid, about --faces
triangles) is written as OBJ, then converted by scripts/make_format_models.py
to binary STL, GLB, binary and ASCII PLY, OFF and 3MF (the last read by the
general importer in a child process). Each program draws each file once as a
warm-up, then --runs rounds in which every (file, program) pair runs once in
turn at 64x64, so that a machine whose speed drifts slows all alike. The
table shows the median read phase of --timings per file and program, and
each program's ratio to the first. A program that refuses a file shows
"refused" (an older build that does not know the format).
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
READ = re.compile(r"timings: read ([0-9.]+),")
SUFFIXES = (".obj", ".stl", ".glb", ".ply", "_ascii.ply", ".off", ".3mf")


def models(directory, faces):
    obj = os.path.join(directory, f"read{faces}.obj")
    if not os.path.exists(obj):
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "gen_stress_model.py"),
                        "--faces", str(faces), "--out", directory, "--name", f"read{faces}"],
                       check=True, stdout=subprocess.DEVNULL)
    base = os.path.splitext(obj)[0]
    if not os.path.exists(base + ".3mf"):
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "make_format_models.py"),
                        "--convert", obj, "--out", directory, "--formats", "all"], check=True)
    return [base + suffix for suffix in SUFFIXES]


def read_time(exe, model, threads, work):
    run = subprocess.run([exe, model, "64", "64", "1", "--fit", "--default-material",
                          "--threads", str(threads), "--timings", "-o",
                          os.path.join(work, "out.bmp")], capture_output=True, text=True)
    found = READ.search(run.stderr)
    return float(found.group(1)) if run.returncode == 0 and found else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", action="append", required=True)
    parser.add_argument("--faces", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--models")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        directory = args.models or work
        files = models(directory, args.faces)
        times = {(f, e): [] for f in files for e in args.exe}
        for _ in range(args.runs + 1):  # the first round warms the page cache
            for f in files:
                for e in args.exe:
                    times[(f, e)].append(read_time(e, f, args.threads, work))
        heads = "".join(f" {'read s #' + str(k + 1):>10}" for k in range(len(args.exe)))
        ratios = "".join(f" {'#' + str(k + 1) + '/#1':>6}" for k in range(1, len(args.exe)))
        print(f"{'file':<18} {'MB':>6}{heads}{ratios}")
        for f in files:
            medians = []
            for e in args.exe:
                runs = times[(f, e)][1:]
                medians.append(None if None in runs else statistics.median(runs))
            cells = "".join(f" {'refused' if m is None else f'{m:.3f}':>10}" for m in medians)
            rel = "".join(f" {'-' if None in (m, medians[0]) else f'{m / medians[0]:.2f}':>6}"
                          for m in medians[1:])
            size = os.path.getsize(f) / 1e6
            print(f"{os.path.basename(f):<18} {size:>6.1f}{cells}{rel}")
        for k, e in enumerate(args.exe):
            print(f"#{k + 1}: {e}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
