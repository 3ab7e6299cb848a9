#!/usr/bin/env bash
# Quick start: installs whatever the program's build needs and is missing,
# builds the program alone (the program preset, into build/program) and
# renders the example rocket into ./example.bmp. Run from anywhere; the
# picture lands in the project's root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --program
cmake --preset program
cmake --build --preset program

# 400 x 300 pixels; one model unit is 300 x 0.27 pixels. Seen from the
# front, turned 35 degrees about y and tipped 20 degrees so the nose leans
# toward the viewer, lit from the upper left.
build/program/src/tessilon examples/rocket.obj 400 300 0.27 \
    --view front --yaw -35 --pitch 20 --light-angle 1 -1 1 -o example.bmp
