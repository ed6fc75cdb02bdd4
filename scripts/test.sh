#!/usr/bin/env bash
# Builds everything and runs every test, in three builds (scripts/configure.sh):
#  1. build/test: the whole project with g++, warnings as errors; every unit,
#     widget and window test.
#  2. build/sanitize: the whole project with clang under AddressSanitizer and
#     UndefinedBehaviorSanitizer, leak detection on; the same tests, and the real
#     program driven through its error paths under Xvfb (tests/program).
#  3. build/fuzz: the Qt-free core alone, which proves it builds without Qt,
#     under both sanitizers; each fuzz target replays its seeds and fuzzes briefly.
# Widget tests run on the offscreen platform (set by ctest). Each block prints
# its time; a block is one function call below, so more can be added alike.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/deps.sh"

# ctest gives each test of a sanitizer build these same settings; they are set
# here too for anything run by hand from this shell. Any report fails.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0

times=()
# Runs one block ("$@") and notes its time under the title $1.
block() {
  local title=$1 start=$SECONDS
  shift
  echo "== $title"
  "$@"
  times+=("$(printf '%-40s %4d s' "$title" $((SECONDS - start)))")
}

# Configures, builds and runs the ctest entries of build/<name>.
build_and_test() {
  "$root/scripts/configure.sh" "$1"
  cmake --build "$root/build/$1" -j "$jobs"
  ctest --test-dir "$root/build/$1" --output-on-failure -j "$jobs"
}

block "g++ build, warnings as errors" build_and_test test
block "whole project under ASan+UBSan+LSan" build_and_test sanitize
block "Qt-free core and fuzzers, sanitized" build_and_test fuzz

echo "== times"
printf '%s\n' "${times[@]}"
