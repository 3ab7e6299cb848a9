#!/usr/bin/env bash
# Installs the build and test tools on Debian 12 when any is missing; does
# nothing when all are there. Run as root (or through sudo).
# With --program, only what building the program needs (the quick start's
# first command). With --package, also the tools that make and check the
# Debian package (dpkg-shlibdeps from dpkg-dev and `file` for CPack's
# dependency scan, lintian for the check), which building and testing do not
# need.
set -euo pipefail

# clang builds the second compiler's suite and the fuzz targets;
# libdraco-dev and libmeshoptimizer-dev decode compressed glTF;
# libassimp-dev is the general importer's headers and, through libassimp5,
# the library the program loads for the formats of no reader of its own;
# libclang-rt-14-dev holds libFuzzer, clang's sanitizer runtimes and the
# FuzzedDataProvider header that the fuzz entry points use in every build.
# librsvg2-bin's rsvg-convert draws the SVG pictures in the tests.
# The Python module builds against Debian's python3 with pybind11 and NumPy,
# and its tests run under pytest.
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libjpeg62-turbo-dev
    libtinygltf-dev nlohmann-json3-dev libassimp-dev libdraco-dev libmeshoptimizer-dev clang-format python3 clang libclang-rt-14-dev
    librsvg2-bin python3-dev python3-numpy python3-pytest pybind11-dev)
if [ "${1:-}" = --program ]; then
    packages=(g++ cmake ninja-build libpng-dev libjpeg62-turbo-dev libtinygltf-dev nlohmann-json3-dev
        libassimp-dev libdraco-dev libmeshoptimizer-dev)
fi
if [ "${1:-}" = --package ]; then
    packages+=(dpkg-dev file lintian)
fi
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
