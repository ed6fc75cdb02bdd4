#!/usr/bin/env bash
# How long a tapped tempo takes to reach another Link peer, and how long leaving
# and closing take. Runs the Link session test of the test build (a peer of the
# test's own built on Ableton Link, taps 500 ms apart as a person makes them)
# several times, each inside a network namespace of its own, and gathers the
# figures the test prints.
# Link sends a node's new state at once unless it sent one less than 50 ms
# before, and otherwise every 250 ms; so a tap lands either at once or up to
# about 50 ms later. The goal: within 100 ms of the tap.
# Usage: bench/link_latency.sh [runs] (default 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
"$root/scripts/deps.sh"
"$root/scripts/configure.sh" test >/dev/null
cmake --build "$root/build/test" --target link_network_tests >/dev/null
binary="$root/build/test/tests/outputs/link/link_network_tests"

out=$(mktemp)
trap 'rm -f "$out"' EXIT
for run in $(seq "$runs"); do
  QT_QPA_PLATFORM=offscreen sh "$root/tests/outputs/link/in_netns.sh" "$binary" --gtest_brief=1 2>/dev/null >>"$out" ||
    echo "run $run: a test failed" >&2
done
summary() {
  sort -n | awk -v what="$1" '{ v[NR] = $1 } END {
    if (NR == 0) { printf "%-40s none\n", what; exit }
    printf "%-40s %3d, min %7.3f ms, median %7.3f ms, max %7.3f ms\n", what, NR, v[1], v[int((NR + 1) / 2)], v[NR] }'
}
echo "runs: $runs"
grep -o 'link latency: [0-9.-]*' "$out" | awk '{ print $3 }' | summary "tap to peer (new tempos)"
grep -o 'link leave: [0-9.-]*' "$out" | awk '{ print $3 }' | summary "leaving a session with one peer"
grep -o 'link close: [0-9.-]*' "$out" | awk '{ print $3 }' | summary "closing the window"
