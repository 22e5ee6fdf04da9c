#!/bin/sh
# stress.sh BUILD ROUNDS [CORES]: the printer application's busiest suites
# (conformance, load, jobs, raster) all at once, ROUNDS times, confined to
# CORES (0,1: two cores).  Four servers at once on two cores is how the
# races between PAPPL's job threads, a job's end and the next job's start
# showed, which the suites one at a time or on many cores did not meet.
# Each suite starts and stops its own server; their work and output stay in
# BUILD/stress.  Exits 1 if any suite failed in any round.
set -u
BUILD=$(cd "$1" && pwd)
ROUNDS=$2
CORES=${3:-0,1}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
OUT=$BUILD/stress
SUITES="conformance load jobs raster"
mkdir -p "$OUT"
failures=0
round=1
while [ "$round" -le "$ROUNDS" ]; do
    pids=""
    for suite in $SUITES; do
        rm -rf "$OUT/$suite"
        taskset -c "$CORES" sh "$SRC/tests/app/test_$suite.sh" "$BUILD/inkband-app" "$BUILD/inkband" \
            "$OUT/$suite" > "$OUT/$suite.out" 2>&1 &
        pids="$pids $!"
    done
    for pid in $pids; do wait "$pid"; done
    for suite in $SUITES; do
        if ! grep -q '^PASS' "$OUT/$suite.out"; then
            failures=$((failures + 1))
            cp "$OUT/$suite.out" "$OUT/$suite.round$round.out"
            echo "round $round: $suite failed: $(grep -m1 FAIL "$OUT/$suite.out")"
        fi
    done
    round=$((round + 1))
done
echo "stress: $failures suite runs failed in $ROUNDS rounds of $SUITES on cores $CORES"
[ "$failures" -eq 0 ]
