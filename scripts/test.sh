#!/usr/bin/env bash
# Quick start: installs whatever build tools are missing, then configures,
# builds and tests everything with the release preset (ctest runs every
# suite, the end-to-end runs of the program included).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --workflow --preset release
