#!/usr/bin/env bash
# What the click costs: the real program under Xvfb with only the click on at
# 120 BPM (bench/click_rig.sh's private pulseaudio), its CPU time (user and
# system, all its threads, from /proc) over SECONDS (default 30) after a few
# seconds of settling, as a share of one core; the same for a run with the
# click off for comparison, and the server's own CPU time while it plays.
# Usage: bench/click_cpu.sh [seconds]   PULSINO=/path/to/pulsino measures another build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
program=$("$root/scripts/release-program.sh")
work=$(mktemp -d)
app=
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  rig_cleanup
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/bench/click_rig.sh"
source "$root/scripts/x11/windows.sh"
rig_start
ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; } # utime + stime, in ticks
# The main thread's voluntary context switches: its wake-ups.
wakeups() { awk '$1 == "voluntary_ctxt_switches:" { print $2 }' "/proc/$1/task/$1/status"; }

measure() { # click: 1 or 0
  mkdir -p "$work/app$1"
  printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\nMORE=0\r\nFLOAT=0\r\n\r\n[SYNC]\r\nTEMPO=120\r\nCLICK=%s\r\n\r\n' "$1" \
    > "$work/app$1/pulsino.ini"
  cp "$program" "$work/app$1/pulsino"
  "$work/app$1/pulsino" >"$work/program$1.log" 2>&1 &
  app=$!
  mapped_window Pulsino >/dev/null || { echo "no window" >&2; cat "$work/program$1.log" >&2; exit 1; }
  sleep 3
  local before server_before woke_before
  before=$(cpu "$app"); server_before=$(cpu "$rig_pulse_pid"); woke_before=$(wakeups "$app")
  sleep "$seconds"
  local after server_after woke_after
  after=$(cpu "$app"); server_after=$(cpu "$rig_pulse_pid"); woke_after=$(wakeups "$app")
  kill "$app"; wait "$app" 2>/dev/null || true; app=
  awk -v a="$before" -v b="$after" -v sa="$server_before" -v sb="$server_after" -v t="$ticks" -v s="$seconds" -v on="$1" \
    -v w=$((woke_after - woke_before)) \
    'BEGIN { printf "click %s: the program %.2f %% of one core (its main thread woke %.1f times a second), the sound server %.2f %%\n", on ? "on " : "off", (b - a) / t / s * 100, w / s, (sb - sa) / t / s * 100 }'
}
measure 1
measure 0
