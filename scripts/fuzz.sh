#!/usr/bin/env bash
# A longer fuzzing run: scripts/fuzz.sh [seconds per target] (default 600).
# Builds the fuzz targets (build/fuzz: the Qt-free core under AddressSanitizer
# and UndefinedBehaviorSanitizer, instrumented for libFuzzer), then fuzzes each
# target in turn, starting from its seeds (fuzz/corpus/<target>) and from what
# earlier runs kept (build/fuzz/fuzz/corpus/<target>). Ends with one line per
# target: coverage of the seeds alone, coverage reached, executions and time.
# A crash stops that target, leaves its input in build/fuzz/artifacts/ and
# fails the script; its log is build/fuzz/logs/<target>.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build="$root/build/fuzz"
"$root/scripts/deps.sh"
"$root/scripts/configure.sh" fuzz
cmake --build "$build"
mkdir -p "$build/artifacts" "$build/logs"

# The value after "<key>: " on the last line of a log that has it.
last_stat() { grep -o "$1: [0-9]*" "$2" | tail -n 1 | grep -o '[0-9]*$' || echo '?'; }

summary=()
failed=0
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  seeds="$root/fuzz/corpus/$name"
  corpus="$build/fuzz/corpus/$name"
  log="$build/logs/$name.log"
  mkdir -p "$corpus"

  "$f" -runs=0 "$seeds" >"$build/logs/$name.seeds.log" 2>&1 || true
  seed_cov=$(last_stat cov "$build/logs/$name.seeds.log")
  echo "== $name for ${seconds}s (seeds alone: cov $seed_cov)"
  start=$(date +%s)
  status=0
  "$f" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
    "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  elapsed=$(( $(date +%s) - start ))
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true

  result="no crash"
  if [ "$status" -ne 0 ]; then
    result="FAILED (exit $status, see $log)"
    failed=1
  fi
  summary+=("$(printf '%-20s seeds cov %-5s reached cov %-5s %10s execs  %4s s  %s' "$name" "$seed_cov" \
    "$(last_stat cov "$log")" "$(last_stat stat::number_of_executed_units "$log")" "$elapsed" "$result")")
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
