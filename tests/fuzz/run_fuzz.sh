#!/bin/sh
# Runs one fuzz target for a while in one process (one core), keeping its
# working corpus in the build tree (never committed). Seeds: the committed
# corpus tests/fuzz/corpus/<target>, and for the readers the test models in
# tests/data (each model joined with its own library after the separator that
# fuzz_obj_reader understands). The readers' materials are released after each
# input, so one session can run for hours.
#
#   tests/fuzz/run_fuzz.sh <build dir> <target> <seconds> [libFuzzer flags...]
#
# Crashes, hangs and leaks are written as <build dir>/fuzz-artifacts/<target>-*.
set -eu
build=$1
target=$2
seconds=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
data=$here/../data
corpus=$build/fuzz-corpus/$target
seeds=$build/fuzz-seeds/$target
artifacts=$build/fuzz-artifacts
mkdir -p "$corpus" "$seeds" "$artifacts"
cp "$here/corpus/$target"/* "$seeds/" 2>/dev/null || true

dict=$here/${target#fuzz_}.dict
[ -f "$dict" ] || dict=

case $target in
fuzz_obj_reader)
    for obj in "$data"/mesh/*/*.obj "$data"/cli/*.obj; do
        [ "$(wc -c < "$obj")" -le 32768 ] || continue  # small seeds mutate faster
        name=$(basename "$obj" .obj)
        library=$(dirname "$obj")/$name.mtl
        out=$seeds/$(basename "$(dirname "$obj")")_$name
        sed "s|^mtllib .*|mtllib input.mtl|" "$obj" > "$out"
        if [ -f "$library" ]; then
            printf '\n@@ input.mtl\n' >> "$out"
            cat "$library" >> "$out"
        fi
    done
    ;;
fuzz_texture_file)
    for picture in "$data"/mesh/*/*.png "$data"/mesh/*/*.jpg; do
        [ -f "$picture" ] && cp "$picture" "$seeds/$(basename "$picture")"
    done
    ;;
fuzz_mtl_reader)
    for library in "$data"/mesh/*/*.mtl; do
        cp "$library" "$seeds/$(basename "$(dirname "$library")")_$(basename "$library")"
    done
    ;;
esac

"$build/tests/fuzz/$target" "$corpus" "$seeds" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=16384 \
    -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" ${dict:+-dict="$dict"} "$@"
