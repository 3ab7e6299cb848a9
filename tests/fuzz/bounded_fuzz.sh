#!/bin/sh
# Runs each fuzz target for a bounded time from its committed corpus
# (tests/fuzz/corpus/<target>), with its dictionary <name>.dict when there is
# one, and fails if any of them finds a fault. A libFuzzer process uses one
# core, so as many targets run side by side as there are cores
# (TESSILON_FUZZ_JOBS to choose); each still gets its full time on a core of
# its own. The inputs a run finds are kept in a temporary folder that is
# removed at the end; a finding is printed in base64 and hexadecimal, so that
# it can be added to the committed corpus as a regression case:
#
#   base64 -d > tests/fuzz/corpus/<target>/regression-<name>
#
#   tests/fuzz/bounded_fuzz.sh <build dir> <seconds per target> [targets...]
#
# Without a list of targets, every fuzz_* program in <build dir>/tests/fuzz
# runs.
set -eu
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -gt 0 ]; then
    targets=$*
else
    targets=
    for program in "$build"/tests/fuzz/fuzz_*; do
        [ -f "$program" ] && [ -x "$program" ] && targets="$targets $(basename "$program")"
    done
    if [ -z "$targets" ]; then
        echo "no fuzz targets in $build/tests/fuzz" >&2
        exit 1
    fi
fi
jobs=${TESSILON_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}
work=$(mktemp -d "${TMPDIR:-/tmp}/tessilon_fuzz_XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs one target; its exit status is kept in $work/<target>/status.
run() {
    target=$1
    dict=$here/${target#fuzz_}.dict
    [ -f "$dict" ] || dict=
    mkdir -p "$work/$target/corpus" "$work/$target/findings"
    status=0
    "$build/tests/fuzz/$target" "$work/$target/corpus" "$here/corpus/$target" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=16384 \
        -print_final_stats=1 -artifact_prefix="$work/$target/findings/" \
        ${dict:+-dict="$dict"} >"$work/$target/log" 2>&1 || status=$?
    echo "$status" >"$work/$target/status"
}

# Prints how one target's run ended; fails on a finding.
report() {
    target=$1
    log=$work/$target/log
    if [ "$(cat "$work/$target/status")" = 0 ]; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
        echo "$target: no finding in ${seconds}s ($runs inputs, $coverage)"
        return 0
    fi
    echo "$target: FINDING; the end of its log:"
    tail -n 40 "$log"
    for finding in "$work/$target/findings"/*; do
        [ -f "$finding" ] || continue
        echo "-- $(basename "$finding"), $(wc -c <"$finding") bytes, base64:"
        base64 "$finding"
        echo "-- hexadecimal:"
        od -A d -t x1 "$finding" | head -n 64
    done
    return 1
}

# Batches of $jobs targets at a time, reported in the order given.
status=0
set -- $targets
while [ $# -gt 0 ]; do
    batch=
    while [ $# -gt 0 ] && [ "$(echo $batch | wc -w)" -lt "$jobs" ]; do
        batch="$batch $1"
        shift
    done
    for target in $batch; do
        run "$target" &
    done
    wait
    for target in $batch; do
        report "$target" || status=1
    done
done
exit $status
