#!/usr/bin/env bash
# Prints the path of the program that a measuring script runs: $PULSINO when
# set (another build to measure), else the release build, made first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${PULSINO:-}" ]; then
  "$root/scripts/deps.sh" >&2
  realpath "$PULSINO"
else
  "$root/scripts/build-release.sh" >/dev/null
  echo "$root/build/release/app/pulsino"
fi
