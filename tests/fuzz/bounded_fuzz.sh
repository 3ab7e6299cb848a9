#!/bin/sh
# Runs each fuzz target for a bounded time from its committed corpus
# (tests/fuzz/corpus/<target>), one after another, and fails if any of them
# finds a fault. The inputs a run finds are kept in a temporary folder that is
# removed at the end; a finding is printed in base64 and hexadecimal, so that
# it can be added to the committed corpus as a regression case:
#
#   base64 -d > tests/fuzz/corpus/<target>/regression-<name>
#
#   tests/fuzz/bounded_fuzz.sh <build dir> <seconds per target> [targets...]
set -eu
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=${*:-fuzz_obj_reader fuzz_mtl_reader fuzz_render fuzz_command_line}
work=$(mktemp -d "${TMPDIR:-/tmp}/tessilon_fuzz_XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
for target in $targets; do
    case $target in
    fuzz_obj_reader) dict=$here/obj.dict ;;
    fuzz_mtl_reader) dict=$here/mtl.dict ;;
    fuzz_command_line) dict=$here/command_line.dict ;;
    *) dict= ;;
    esac
    mkdir -p "$work/$target/corpus" "$work/$target/findings"
    log=$work/$target/log
    if "$build/tests/fuzz/$target" "$work/$target/corpus" "$here/corpus/$target" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=16384 \
        -print_final_stats=1 -artifact_prefix="$work/$target/findings/" \
        ${dict:+-dict="$dict"} >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
        echo "$target: no finding in ${seconds}s ($runs inputs, $coverage)"
    else
        status=1
        echo "$target: FINDING; the end of its log:"
        tail -n 40 "$log"
        for finding in "$work/$target/findings"/*; do
            [ -f "$finding" ] || continue
            echo "-- $(basename "$finding"), $(wc -c <"$finding") bytes, base64:"
            base64 "$finding"
            echo "-- hexadecimal:"
            od -A d -t x1 "$finding" | head -n 64
        done
    fi
done
exit $status
