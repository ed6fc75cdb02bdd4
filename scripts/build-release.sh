#!/usr/bin/env bash
# Installs what is missing, then builds the Pulsino program in build/release
# (Release, no tests or benchmarks). Shared by run.sh, screenshot.sh and
# bench/startup.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPULSINO_TESTS=OFF -DPULSINO_BENCH=OFF
cmake --build "$root/build/release" --target pulsino
