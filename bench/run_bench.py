#!/usr/bin/env python3
"""Times the whole program on generated stress models and prints a table.

    bench/run_bench.py [--exe build/release/src/tessilon] [--runs 5] [--big]

For each case the program runs --runs times (after one warm-up run); the table
shows the median wall time, the median CPU time (user + system) and the
largest peak resident memory of the runs. The models come from
scripts/gen_stress_model.py and are written to a temporary directory that is
removed afterwards. The machines are shared and noisy: compare medians, and
compare against another build in the same call, not across days.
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


def generate(directory, name, faces):
    subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "gen_stress_model.py"),
                    "--faces", str(faces), "--out", directory, "--name", name], check=True)
    return os.path.join(directory, name + ".obj")


def run_once(argv, cwd):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        raise SystemExit(f"{' '.join(argv)} failed with status {proc.returncode}:\n{err}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "release", "src", "tessilon"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--big", action="store_true", help="add a 4-million-triangle model")
    args = parser.parse_args()
    exe = os.path.abspath(args.exe)
    if not os.access(exe, os.X_OK):
        raise SystemExit(f"no program at {exe}; build it first (cmake --workflow --preset release)")

    work = tempfile.mkdtemp(prefix="tessilon-bench-")
    try:
        models = {"example": (os.path.join(ROOT, "examples", "rocket.obj"), 0.27)}
        models["1M"] = (generate(work, "stress1m", 1_000_000), 0.35)
        if args.big:
            models["4M"] = (generate(work, "stress4m", 4_000_000), 0.35)
        size_mb = {k: os.path.getsize(p) / 1e6 for k, (p, _) in models.items()}

        cases = [("example", 800, 600), ("1M", 1000, 1000), ("1M", 4000, 4000)]
        if args.big:
            cases += [("4M", 1920, 1080), ("4M", 8000, 8000)]

        print(f"{'model':<8} {'MB':>7} {'canvas':>11} {'wall s':>8} {'cpu s':>8} {'peak MiB':>9}")
        for model, width, height in cases:
            path, scale = models[model]
            out = os.path.join(work, "out.bmp")
            argv = [exe, path, str(width), str(height), str(scale),
                    "--yaw", "30", "--pitch", "20", "-o", out]
            run_once(argv, work)  # warm-up: file cache, page faults
            results = [run_once(argv, work) for _ in range(args.runs)]
            wall = statistics.median(r[0] for r in results)
            cpu = statistics.median(r[1] for r in results)
            peak = max(r[2] for r in results)
            canvas = f"{width}x{height}"
            print(f"{model:<8} {size_mb[model]:>7.1f} {canvas:>11} {wall:>8.3f} {cpu:>8.3f} "
                  f"{peak:>9.1f}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
