#!/usr/bin/env bash
# What the program costs while it runs: the release program under Xvfb beside
# a JACK server on its dummy backend (48 kHz, 256-frame periods or PERIOD), its settings
# file in its own folder, for SECONDS each:
#   1. MIDI on, idle: MIDI Tap In and MIDI Clock Out on, no tempo, no MIDI
#      coming in;
#   2. all on at 120 BPM: MIDI Tap In, MIDI Clock Out and the click (through
#      JACK) at 120 BPM.
# Printed for each: the process's CPU time (utime + stime from /proc/PID/stat)
# as a share of one core, and the main thread's context switches a second
# (voluntary: its wake-ups; from /proc/PID/task/PID/status). The JACK server's
# own work is not counted.
# Usage: [PERIOD=frames] bench/idle_cpu.sh [seconds] (default 30; PERIOD 256)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
period=${PERIOD:-256} # frames per JACK period
program=$("$root/scripts/release-program.sh")
source "$root/scripts/x11/windows.sh"

source "$root/bench/rig.sh"
# No desktop sound server: the click takes JACK's port.
export PULSE_SERVER="unix:$work/no-pulse"


ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Each thread's CPU ticks with its name: "tid ticks name".
thread_ticks() {
  local t
  for t in /proc/"$1"/task/*; do
    awk -v tid="${t##*/}" -v name="$(cat "$t/comm")" '{ print tid, $14 + $15, name }' "$t/stat" 2>/dev/null || true
  done
}
switches() { awk -v k="$2" '$1 == k ":" { print $2 }' "/proc/$1/task/$1/status"; }

# measure NAME SYNC-LINES PORT: runs the program with those [SYNC] lines, waits
# for PORT and a settling moment, then measures.
measure() {
  local dir="$work/$1"
  mkdir "$dir"
  cp "$program" "$dir/pulsino"
  printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\n\r\n[SYNC]\r\n%b\r\n' "$2" > "$dir/pulsino.ini"
  "$dir/pulsino" 2>"$dir/stderr" &
  local app=$!
  pids+=("$app")
  wait_port "$3"
  sleep 3
  local t0 v0 n0 t1 v1 n1
  t0=$(ticks "$app"); v0=$(switches "$app" voluntary_ctxt_switches); n0=$(switches "$app" nonvoluntary_ctxt_switches)
  thread_ticks "$app" > "$dir/threads0"
  sleep "$seconds"
  t1=$(ticks "$app"); v1=$(switches "$app" voluntary_ctxt_switches); n1=$(switches "$app" nonvoluntary_ctxt_switches)
  thread_ticks "$app" > "$dir/threads1"
  awk -v name="$1" -v t=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" -v v=$((v1 - v0)) -v n=$((n1 - n0)) \
    'BEGIN { printf "%-22s CPU %.2f %% of one core; main thread %.1f wake-ups/s (%.1f involuntary)\n",
                    name, 100 * t / hz / s, v / s, n / s }'
  # Where it went, by thread (those that used any).
  awk -v hz="$(getconf CLK_TCK)" -v s="$seconds" '
    NR == FNR { before[$1] = $2; next }
    { used = $2 - before[$1]; if (used > 0) printf "    thread %-16s %.2f %%\n", $3, 100 * used / hz / s }
  ' "$dir/threads0" "$dir/threads1"
  "$work/close_window" "$(mapped_window Pulsino)" 2>/dev/null || kill "$app"
  wait "$app" 2>/dev/null || true
}

g++ -O2 -I"$root/scripts/x11" "$root/tests/program/close_window.cpp" -o "$work/close_window" -lX11
echo "JACK dummy backend at 48000 Hz, $period-frame periods, $seconds s each; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
measure "MIDI on, idle" 'MIDITAP=1\r\nMIDICLOCK=1' pulsino:clock_out
measure "all on at 120 BPM" 'MIDITAP=1\r\nMIDICLOCK=1\r\nCLICK=1\r\nTEMPO=120' pulsino:click_out
