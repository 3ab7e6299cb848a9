#!/usr/bin/env python3
"""Many views in one run against one run per view.

    bench/views_bench.py [--exe build/release/src/tessilon] [--faces 1000000]
                         [--views 8] [--size 512] [--runs 5]

Draws --views views of a generated model (scripts/gen_stress_model.py) at
--size x --size pixels, once with `--views` in one process and once as one
process per view (each with its own --yaw), in turn, --runs rounds after a
warm-up round, and prints the median wall time of each way and their ratio.
The model is written to a temporary directory that is removed afterwards.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(commands, cwd):
    start = time.perf_counter()
    for argv in commands:
        subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(ROOT, "build/release/src/tessilon"))
    parser.add_argument("--faces", type=int, default=1000000)
    parser.add_argument("--views", type=int, default=8)
    parser.add_argument("--size", type=int, default=512)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    exe = os.path.abspath(args.exe)
    work = tempfile.mkdtemp(prefix="tessilon_views_bench_")
    try:
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "gen_stress_model.py"),
                        "--faces", str(args.faces), "--out", work, "--name", "model"],
                       check=True, stdout=subprocess.DEVNULL)
        base = [exe, "model.obj", str(args.size), str(args.size), "0.9", "--fit"]
        together = [base + ["--views", str(args.views), "-o", "view.bmp"]]
        apart = [base + ["--yaw", repr(k * 360.0 / args.views), "-o", "apart_%d.bmp" % k]
                 for k in range(args.views)]
        times = {"one run, --views": [], "one run per view": []}
        for round_ in range(args.runs + 1):
            a = timed(together, work)
            b = timed(apart, work)
            if round_ > 0:  # the first round warms the caches
                times["one run, --views"].append(a)
                times["one run per view"].append(b)
        print("%d views of %d triangles at %dx%d, median of %d rounds" %
              (args.views, args.faces, args.size, args.size, args.runs))
        print("| way | median wall s | per view s |")
        print("|---|---|---|")
        for way, t in times.items():
            m = statistics.median(t)
            print("| %s | %.3f | %.3f |" % (way, m, m / args.views))
        print("ratio (one run per view / --views): %.2f" %
              (statistics.median(times["one run per view"]) /
               statistics.median(times["one run, --views"])))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
