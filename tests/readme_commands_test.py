#!/usr/bin/env python3
"""Runs the README's commands that carry a marker line

    <!-- run by the tests: NAME makes FILE... -->

just before their sh block, each in a scratch folder that holds a copy of
examples/, with the built program first on the PATH: the block must end with
status 0 and leave every file named. The C++ recipe ("cxx") builds against
the build tree installed into the scratch folder (CMAKE_PREFIX_PATH), and
the lines of the README's C++ excerpt must stand, in order, in the example's
source. Standard library only.

    python3 tests/readme_commands_test.py --program PATH --build DIR [--without-cxx]

--without-cxx  leaves the C++ recipe out (a sanitizer build's library cannot
               be linked by a plain program)
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKER = re.compile(r"<!-- run by the tests: (\S+) makes (.*?) -->\n```sh\n(.*?)```", re.S)
EXAMPLE = os.path.join(ROOT, "examples", "render_views", "render_views.cpp")


def excerpt_in_example(readme):
    """The README's C++ lines, each found after the one before in the example."""
    block = re.search(r"```cpp\n(.*?)```", readme, re.S)
    if not block:
        return "no C++ excerpt in the README"
    source = [line.strip() for line in open(EXAMPLE).read().splitlines()]
    at = 0
    for line in block[1].splitlines():
        if not line.strip():
            continue
        try:
            at = source.index(line.strip(), at) + 1
        except ValueError:
            return f"the README's C++ line {line.strip()!r} is not in {EXAMPLE}, in order"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--without-cxx", action="store_true")
    args = parser.parse_args()
    readme = open(os.path.join(ROOT, "README.md")).read()
    recipes = MARKER.findall(readme)
    failures = []
    if not any(name == "cxx" for name, _, _ in recipes):
        failures.append("no C++ recipe marked in the README")
    problem = excerpt_in_example(readme)
    if problem:
        failures.append(problem)
    scratch = tempfile.mkdtemp(prefix="tessilon-readme-")
    try:
        env = dict(os.environ)
        env["PATH"] = os.path.dirname(os.path.abspath(args.program)) + os.pathsep + env["PATH"]
        for name, makes, commands in recipes:
            if name == "cxx" and args.without_cxx:
                continue
            work = os.path.join(scratch, name)
            shutil.copytree(os.path.join(ROOT, "examples"), os.path.join(work, "examples"))
            if name == "cxx":
                prefix = os.path.join(scratch, "prefix")
                subprocess.run(["cmake", "--install", args.build, "--prefix", prefix],
                               check=True, stdout=subprocess.DEVNULL)
                env["CMAKE_PREFIX_PATH"] = prefix
            run = subprocess.run(["bash", "-euo", "pipefail", "-c", commands], cwd=work, env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if run.returncode != 0:
                failures.append(f"{name}: status {run.returncode}\n{run.stdout}")
                continue
            missing = [f for f in makes.split() if not os.path.isfile(os.path.join(work, f))]
            if missing:
                failures.append(f"{name}: made no {', '.join(missing)}\n{run.stdout}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
