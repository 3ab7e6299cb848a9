#!/usr/bin/env python3
"""Times the whole program on generated stress models and prints a table.

    bench/run_bench.py [--exe build/release/src/tessilon] [--runs 5] [--big]
                       [--threads 1,2] [--models DIR] [--peer] [--neighbour MB]
    bench/run_bench.py --small [--exe ...] [--runs 5]

Each case is a model, a canvas size and a thread count. The program runs once
per case as a warm-up, then --runs rounds in which every case runs once in
turn, so that a machine whose speed drifts slows all cases alike. Each run
asks for the program's --timings report on standard error, which splits the
run into reading the model, rendering and writing the picture. The table
shows per case the medians of those phases, of the whole process's wall time
and of its peak resident memory, and the reading and drawing rates that
follow from them: MB/s is the model's size over the median read time, Mtri/s
the triangles over the median wall time.

With --small, the table is instead that of small pictures and of the
per-pixel floor, each row a median over --runs interleaved rounds: the
bundled rocket at 256x256 (whole-process wall and CPU seconds); a batch of
every model under tests/data/mesh and examples/ at 256x256 with --fit
--default-material, each into its own file, four times over, two processes
at a time (jobs a second; a job the reader refuses counts too), and the same
jobs as the lines of one file through --batch in one process, each round's
two runs next to each other (their ratio is the median of the rounds'
ratios); the three-triangle model of
bench/make_floor_model.py at scale 1 (the render phase of --timings) at
1920x1080 and 3840x2160; and the rocket at 3840x2160 with --fit, end to end.

The models come from scripts/gen_stress_model.py and are written to a
temporary directory that is removed afterwards, or taken from --models DIR
(stress1m.obj and, with --big, stress4m.obj, written there when missing).
The 1M model is also read as binary STL and as GLB (stress1m.stl and
stress1m.glb, converted from the OBJ by scripts/make_format_models.py): the
same triangles, without materials; drawn at 1920x1080 with every kind of
line 3 pixels wide ("1M lines", --lines all --line-width 3) beside its
material lines alone (the "1M" row); under --auto with the lines found on
the pixels ("1M auto", --line-style pixel) beside the strokes found on the
mesh ("1M strk", --auto alone), paired run for run; and with one 2048 x 2048 texture on its
materials under --textures ("1M tex", scripts/make_texture_models.py).
With --peer, a general-purpose model viewer (f3d, if installed and an X
display is set) renders each case's model at the same size, run for run in
turn with the program. With --neighbour MB, another process keeps taking
and touching MB megabytes of fresh memory and giving them back while the
cases run, as a memory-hungry program next to ours would: "sys s" and
"sys max" (the median and the largest system time of the runs) show whether
the program's memory ever waits for the kernel. The machines are shared and
noisy: compare medians,
and compare against another build in the same call, not across days.
"""

import argparse
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMINGS = re.compile(r"timings: read ([0-9.]+), render ([0-9.]+), write ([0-9.]+), "
                     r"total ([0-9.]+) \(s, ([0-9]+) threads\)")


def generate(directory, name, faces):
    path = os.path.join(directory, name + ".obj")
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "gen_stress_model.py"),
                        "--faces", str(faces), "--out", directory, "--name", name],
                       check=True, stdout=subprocess.DEVNULL)
    return path


def convert(obj_path, suffix):
    """The same mesh in another format, written beside the OBJ when missing."""
    path = os.path.splitext(obj_path)[0] + "." + suffix
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "make_format_models.py"),
                        "--convert", obj_path, "--out", os.path.dirname(obj_path)], check=True)
    return path


def textured(obj_path):
    """The stress model with one 2048 x 2048 texture on its materials, written
    beside it when missing."""
    path = os.path.splitext(obj_path)[0] + "-textured.obj"
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "make_texture_models.py"),
                        "--stress", obj_path, "--out", os.path.dirname(obj_path)], check=True)
    return path


def count_triangles(path):
    triangles = 0
    with open(path, "rb") as f:
        for line in f:
            fields = line.split(b"#", 1)[0].split()
            if fields and fields[0] == b"f" and len(fields) >= 4:
                triangles += len(fields) - 3
    return triangles


def run_once(argv, cwd):
    """Wall seconds, peak MiB, system seconds and the process's standard error."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise SystemExit(f"{' '.join(argv)} failed with status {code}:\n{err}")
    return wall, usage.ru_maxrss / 1024.0, usage.ru_stime, err


def run_timed(argv, cwd):
    """Wall seconds, CPU seconds (user and system) and standard error; any status."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.read().decode(errors="replace")
    _, _, usage = os.wait4(proc.pid, 0)
    proc.stderr.close()
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime, err


def run_batch(jobs, cwd, at_once=2):
    """Runs the jobs `at_once` processes at a time; returns jobs a second."""
    start = time.perf_counter()
    pending = list(jobs)
    running = []
    while pending or running:
        while pending and len(running) < at_once:
            running.append(subprocess.Popen(pending.pop(0), cwd=cwd, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))
        os.wait()  # any of them
        running = [p for p in running if p.poll() is None]
    return len(jobs) / (time.perf_counter() - start)


MODEL_SUFFIXES = (".obj", ".stl", ".ply", ".off", ".gltf", ".glb")  # what the program reads


def run_batch_file(exe, jobs, cwd):
    """Runs the jobs as the lines of one --batch file; returns jobs a second."""
    path = os.path.join(cwd, "jobs.txt")
    with open(path, "w") as f:
        for job in jobs:
            f.write(" ".join(shlex.quote(a) for a in job[1:]) + "\n")
    start = time.perf_counter()
    subprocess.run([exe, "--batch", path], cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return len(jobs) / (time.perf_counter() - start)


def batch_models():
    """Every model under tests/data/mesh and examples/, in name order."""
    found = []
    for folder in (os.path.join(ROOT, "tests", "data", "mesh"), os.path.join(ROOT, "examples")):
        for base, _, names in os.walk(folder):
            found += [os.path.join(base, n) for n in names if n.lower().endswith(MODEL_SUFFIXES)]
    return sorted(found)


def small_table(exe, runs, work):
    """The small-picture, batch and floor rows (see --small)."""
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_floor_model.py"),
                    "--out", work], check=True)
    rocket = os.path.join(ROOT, "examples", "rocket.obj")
    floor = os.path.join(work, "floor.obj")
    out = os.path.join(work, "out.bmp")
    rows = [  # name, argv, what is reported
        ("rocket 256x256 --fit", [exe, rocket, "256", "256", "0.9", "--fit", "-o", out], "wall"),
        ("floor 1920x1080 render", [exe, floor, "1920", "1080", "1", "-o", out, "--threads", "2",
                                    "--timings"], "render"),
        ("floor 3840x2160 render", [exe, floor, "3840", "2160", "1", "-o", out, "--threads", "2",
                                    "--timings"], "render"),
        ("rocket 3840x2160 --fit", [exe, rocket, "3840", "2160", "0.9", "--fit", "-o", out],
         "wall"),
    ]
    models = batch_models()
    batch = [[exe, m, "256", "256", "0.9", "--fit", "--default-material", "-o",
              os.path.join(work, f"batch{k}.bmp")] for k, m in enumerate(models)] * 4
    measured = {name: [] for name, _, _ in rows}
    rates = []
    batch_rates = []
    for rnd in range(runs + 1):  # round 0 is the warm-up
        for name, argv, _ in rows:
            wall, cpu, err = run_timed(argv, work)
            m = TIMINGS.search(err)
            if rnd > 0:
                measured[name].append((wall, cpu, float(m[2]) if m else float("nan")))
        rate = run_batch(batch, work)
        batch_rate = run_batch_file(exe, batch, work)
        if rnd > 0:
            rates.append(rate)
            batch_rates.append(batch_rate)
    print(f"{'case':<26} {'wall s':>7} {'cpu s':>7} {'render s':>8}")
    for name, _, _ in rows:
        med = [statistics.median(r[i] for r in measured[name]) for i in range(3)]
        print(f"{name:<26} {med[0]:>7.4f} {med[1]:>7.4f} {med[2]:>8.4f}")
    print(f"{'batch of ' + str(len(batch)) + ' at 256x256':<26} "
          f"{statistics.median(rates):>7.1f} jobs/s, two processes at a time")
    print(f"{'the same through --batch':<26} {statistics.median(batch_rates):>7.1f} jobs/s, "
          f"{statistics.median(b / r for b, r in zip(batch_rates, rates)):.2f} times the rate")


class Case:
    def __init__(self, model, path, triangles, width, height, threads, flags=()):
        self.model, self.path, self.triangles = model, path, triangles
        self.flags = list(flags)
        self.width, self.height, self.threads = width, height, threads
        self.runs = []  # (wall, peak, read, render, write, sys)
        self.peer_runs = []  # (wall, peak)

    def argv(self, exe, out):
        return [exe, self.path, str(self.width), str(self.height), "0.35", "--yaw", "30",
                "--pitch", "20", "-o", out, "--threads", str(self.threads), "--timings"] + self.flags

    def peer_argv(self, out):
        return ["f3d", "--output", out, "--resolution", f"{self.width},{self.height}", self.path]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "release", "src", "tessilon"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--big", action="store_true", help="add a 4-million-triangle model")
    parser.add_argument("--threads", default="1,2", help="thread counts, comma-separated")
    parser.add_argument("--models", help="directory that holds (or gets) the generated models")
    parser.add_argument("--peer", action="store_true", help="time f3d alongside, if installed")
    parser.add_argument("--neighbour", type=int, default=0, metavar="MB",
                        help="run a memory-hungry process alongside, churning MB megabytes")
    parser.add_argument("--small", action="store_true",
                        help="time small pictures, a batch and the per-pixel floor instead")
    args = parser.parse_args()
    exe = os.path.abspath(args.exe)
    if not os.access(exe, os.X_OK):
        raise SystemExit(f"no program at {exe}; build it first (cmake --workflow --preset release)")
    if args.small:
        work = tempfile.mkdtemp(prefix="tessilon-bench-")
        try:
            small_table(exe, args.runs, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        return
    thread_counts = [int(t) for t in args.threads.split(",")]
    peer = args.peer and shutil.which("f3d") is not None and "DISPLAY" in os.environ
    if args.peer and not peer:
        print("no peer: f3d is not installed or no X display is set", file=sys.stderr)

    work = tempfile.mkdtemp(prefix="tessilon-bench-")
    neighbour = None
    if args.neighbour > 0:
        churn = (f"n = {args.neighbour} << 20\n"
                 "while True:\n"
                 "    block = b'\\x01' * n\n"
                 "    del block\n")
        neighbour = subprocess.Popen([sys.executable, "-c", churn])
    models_dir = os.path.abspath(args.models) if args.models else work
    os.makedirs(models_dir, exist_ok=True)
    try:
        example = os.path.join(ROOT, "examples", "rocket.obj")
        stress1m = generate(models_dir, "stress1m", 1_000_000)
        wide_lines = ("--lines", "all", "--line-width", "3")
        auto_pixel = ("--auto", "--line-style", "pixel")
        models = [("example", example, count_triangles(example), [(800, 600)], ()),
                  ("1M", stress1m, 1_000_000, [(1, 1), (1920, 1080)], ()),
                  ("1M lines", stress1m, 1_000_000, [(1920, 1080)], wide_lines),
                  ("1M auto", stress1m, 1_000_000, [(1920, 1080)], auto_pixel),
                  ("1M strk", stress1m, 1_000_000, [(1920, 1080)], ("--auto",)),
                  ("1M stl", convert(stress1m, "stl"), 1_000_000, [(1, 1)], ()),
                  ("1M glb", convert(stress1m, "glb"), 1_000_000, [(1, 1)], ()),
                  ("1M tex", textured(stress1m), 1_000_000, [(1920, 1080)], ("--textures",))]
        if args.big:
            models.append(("4M", generate(models_dir, "stress4m", 4_000_000), 4_000_000,
                           [(1, 1), (1920, 1080)], ()))
        cases = [Case(name, path, triangles, w, h, t, flags)
                 for name, path, triangles, sizes, flags in models
                 for w, h in sizes for t in thread_counts]
        out = os.path.join(work, "out.bmp")
        peer_out = os.path.join(work, "peer.png")
        for rnd in range(args.runs + 1):  # round 0 is the warm-up: file cache, page faults
            for case in cases:
                wall, peak, sys_time, err = run_once(case.argv(exe, out), work)
                m = TIMINGS.search(err)
                if m is None:
                    raise SystemExit(f"no timings report from {exe}:\n{err}")
                if rnd > 0:
                    case.runs.append((wall, peak, float(m[1]), float(m[2]), float(m[3]),
                                      sys_time))
                if peer and case.threads == thread_counts[0]:
                    wall, peak, _, _ = run_once(case.peer_argv(peer_out), work)
                    if rnd > 0:
                        case.peer_runs.append((wall, peak))

        print(f"{'model':<8} {'MB':>6} {'Mtri':>5} {'canvas':>10} {'thr':>3} {'read s':>7} "
              f"{'render s':>8} {'write s':>7} {'total s':>7} {'sys s':>6} {'sys max':>7} "
              f"{'peak MiB':>8} {'MB/s':>6} {'Mtri/s':>6}")
        for case in cases:
            med = [statistics.median(r[i] for r in case.runs) for i in range(6)]
            wall, peak, read, render, write, sys_time = med
            sys_max = max(r[5] for r in case.runs)
            mb = os.path.getsize(case.path) / 1e6
            canvas = f"{case.width}x{case.height}"
            print(f"{case.model:<8} {mb:>6.1f} {case.triangles / 1e6:>5.2f} {canvas:>10} "
                  f"{case.threads:>3} {read:>7.3f} {render:>8.3f} {write:>7.3f} {wall:>7.3f} "
                  f"{sys_time:>6.3f} {sys_max:>7.3f} {peak:>8.1f} {mb / max(read, 1e-9):>6.0f} "
                  f"{case.triangles / 1e6 / wall:>6.2f}", flush=True)
            if case.peer_runs:
                pw = statistics.median(r[0] for r in case.peer_runs)
                pp = statistics.median(r[1] for r in case.peer_runs)
                print(f"{'  f3d':<8} {mb:>6.1f} {case.triangles / 1e6:>5.2f} {canvas:>10} "
                      f"{'':>3} {'':>7} {'':>8} {'':>7} {pw:>7.3f} {'':>6} {'':>7} {pp:>8.1f} "
                      f"{'':>6} "
                      f"{case.triangles / 1e6 / pw:>6.2f}  ({pw / wall:.1f} times our wall time)",
                      flush=True)
    finally:
        if neighbour is not None:
            neighbour.kill()
            neighbour.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
