#!/usr/bin/env bash
# Builds and runs the benchmarks (release build). Extra arguments go to each binary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPULSINO_TESTS=OFF
cmake --build "$root/build/bench"
# The window benchmarks run on the offscreen platform: no display needed.
export QT_QPA_PLATFORM=offscreen
for b in "$root"/build/bench/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
