#!/usr/bin/env bash
# A longer fuzzing run: scripts/fuzz.sh [seconds per target] (default 600).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ -DPULSINO_CORE_ONLY=ON -DPULSINO_SANITIZE=ON \
  -DPULSINO_FUZZ=ON -DPULSINO_BENCH=OFF
cmake --build "$root/build/sanitize"
for f in "$root"/build/sanitize/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  mkdir -p "$root/build/sanitize/fuzz/corpus/$name"
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  echo "== $name for ${seconds}s"
  "$f" -max_total_time="$seconds" "$root/build/sanitize/fuzz/corpus/$name" "${seeds[@]}"
done
