#!/usr/bin/env bash
# Builds Pulsino (installing what it needs) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPULSINO_TESTS=OFF -DPULSINO_BENCH=OFF
cmake --build "$root/build/release" --target pulsino
exec "$root/build/release/app/pulsino" "$@"
