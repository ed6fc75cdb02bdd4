#!/usr/bin/env bash
# Builds everything and runs every test:
#  1. the full build with g++ (warnings are errors), all unit and widget tests;
#  2. the Qt-free core with clang under AddressSanitizer and UndefinedBehaviorSanitizer,
#     its tests and a short run of each libFuzzer target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/deps.sh"

cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=g++ -DPULSINO_WERROR=ON
cmake --build "$root/build/test" -j "$jobs"

cmake -S "$root" -B "$root/build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ -DPULSINO_CORE_ONLY=ON -DPULSINO_SANITIZE=ON \
  -DPULSINO_FUZZ=ON -DPULSINO_BENCH=OFF -DPULSINO_WERROR=ON
cmake --build "$root/build/sanitize" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$root/build/sanitize" --output-on-failure -j "$jobs"
ctest --test-dir "$root/build/test" --output-on-failure -j "$jobs"
