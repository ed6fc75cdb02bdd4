#!/usr/bin/env bash
# Starts and quits the real release program with the click on, RUNS times
# (default 50), under Xvfb with a private pulseaudio null sink as the default
# output (bench/click_rig.sh). Each run: the window must appear, its click
# stream must reach the server, then after 0 to 1.5 s the window is closed as a
# window manager would (WM_DELETE_WINDOW) and the program must end by itself
# within 10 s with status 0, its stream gone from the server and CLICK=1 kept.
# Prints each failure and the count.
# Usage: bench/click_start_quit.sh [runs]   PULSINO=/path/to/pulsino runs another build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-50}
program=$("$root/scripts/release-program.sh")
work=$(mktemp -d)
app=
cleanup() {
  [ -z "$app" ] || kill -9 "$app" 2>/dev/null || true
  rig_cleanup
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/bench/click_rig.sh"
source "$root/scripts/x11/windows.sh"
g++ -O2 -I"$root/scripts/x11" "$root/tests/program/close_window.cpp" -o "$work/close_window" -lX11
rig_start
streams() { pactl list short sink-inputs 2>/dev/null | wc -l; }

failures=0
fail() {
  echo "run $1: $2"
  grep -v '^ALSA lib' "$work/run$1/log" | tail -n 5 | sed 's/^/  program: /'
  failures=$((failures + 1))
}
for run in $(seq "$runs"); do
  dir="$work/run$run"
  mkdir "$dir"
  cp "$program" "$dir/pulsino"
  printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\nMORE=0\r\nFLOAT=0\r\n\r\n[SYNC]\r\nTEMPO=120\r\nCLICK=1\r\n\r\n' > "$dir/pulsino.ini"
  "$dir/pulsino" >"$dir/log" 2>&1 &
  app=$!
  if ! window=$(mapped_window Pulsino); then
    kill -9 "$app" 2>/dev/null || true
    status=0
    wait "$app" 2>/dev/null || status=$?
    fail "$run" "no window (status $status)"; app=; continue
  fi
  for _ in $(seq 50); do [ "$(streams)" -ge 1 ] && break; sleep 0.1; done
  [ "$(streams)" -ge 1 ] || fail "$run" "no click stream reached the server"
  sleep "$(awk -v r="$run" 'BEGIN { srand(r); printf "%.2f", rand() * 1.5 }')"
  "$work/close_window" "$window"
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then
    fail "$run" "did not quit within 10 s"; kill -9 "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; app=; continue
  fi
  status=0
  wait "$app" || status=$?
  app=
  [ "$status" -eq 0 ] || fail "$run" "ended with status $status"
  for _ in $(seq 20); do [ "$(streams)" -eq 0 ] && break; sleep 0.1; done
  [ "$(streams)" -eq 0 ] || fail "$run" "its stream stayed on the server"
  tr -d '\r' < "$dir/pulsino.ini" | grep -qx 'CLICK=1' || fail "$run" "CLICK=1 was not kept"
  rm -rf "$dir"
done
echo "$runs starts and quits with the click on: $failures failures"
[ "$failures" -eq 0 ]
