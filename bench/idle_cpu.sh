#!/usr/bin/env bash
# What the program costs while it runs: the release program under Xvfb beside
# a JACK server on its dummy backend (48 kHz, 256-frame periods or PERIOD), its settings
# file in its own folder, for SECONDS each:
#   1. MIDI on, idle: MIDI Tap In and MIDI Clock Out on, no tempo, no MIDI
#      coming in;
#   2. all on at 120 BPM: MIDI Tap In, MIDI Clock Out and the click (through
#      JACK) at 120 BPM;
# and beside them the floor: bench/jack_floor.c, a client with the same three
# ports doing nothing with them, what any such client pays for JACK waking it
# each period on this machine.
# The three take turns, ROUNDS times (3 by default): one run's cost depends on
# where the scheduler put the threads (one CPU for the server and the client,
# or a wake-up across two), so a run is no figure and the medians are.
# Printed: the process's time on a CPU (the kernel's own count in
# /proc/PID/task/*/schedstat, in nanoseconds, user and system alike) as a share
# of one core, and the main thread's context switches a second (voluntary: its
# wake-ups). The JACK server's own work is not counted.
# Usage: [PERIOD=frames] [ROUNDS=n] bench/idle_cpu.sh [seconds] (default 20; PERIOD 256)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
period=${PERIOD:-256} # frames per JACK period
rounds=${ROUNDS:-3}
program=$("$root/scripts/release-program.sh")
source "$root/scripts/x11/windows.sh"

source "$root/bench/rig.sh"
# No desktop sound server: the click takes JACK's port.
export PULSE_SERVER="unix:$work/no-pulse"
gcc -O2 "$root/bench/jack_floor.c" -o "$work/jack_floor" -ljack

# Nanoseconds the process's threads have been on a CPU.
runtime() {
  local t sum=0
  for t in /proc/"$1"/task/*; do sum=$((sum + $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0))); done
  echo "$sum"
}
# Each thread's nanoseconds with its name: "tid nanos name".
thread_runtime() {
  local t
  for t in /proc/"$1"/task/*; do
    echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0) $(cat "$t/comm" 2>/dev/null)"
  done
}
switches() { awk -v k="$2" '$1 == k ":" { print $2 }' "/proc/$1/task/$1/status"; }

# sample NAME PID: after a settling moment, PID's share of one core over
# `seconds`, printed and added to $work/NAME.
sample() {
  local name=$1 app=$2 r0 r1 v0 v1
  sleep 3
  r0=$(runtime "$app"); v0=$(switches "$app" voluntary_ctxt_switches)
  thread_runtime "$app" > "$work/threads0"
  sleep "$seconds"
  r1=$(runtime "$app"); v1=$(switches "$app" voluntary_ctxt_switches)
  thread_runtime "$app" > "$work/threads1"
  local share
  share=$(awk -v d=$((r1 - r0)) -v s="$seconds" 'BEGIN { printf "%.3f", 100 * d / 1e9 / s }')
  echo "$share" >> "$work/$name"
  printf '  %-20s %6s %% of one core; main thread %.1f wake-ups/s' "$name" "$share" \
    "$(awk -v v=$((v1 - v0)) -v s="$seconds" 'BEGIN { print v / s }')"
  # Where it went, by thread (those that used any).
  awk -v s="$seconds" '
    NR == FNR { before[$1] = $2; next }
    { used = 100 * ($2 - before[$1]) / 1e9 / s; if (used >= 0.005) printf "; %s %.3f", $3, used }
  ' "$work/threads0" "$work/threads1"
  echo
}

# measure NAME SYNC-LINES PORT: runs the program with those [SYNC] lines, waits
# for PORT, then samples it.
measure() {
  local dir="$work/program"
  rm -rf "$dir"; mkdir "$dir"
  cp "$program" "$dir/pulsino"
  printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\n\r\n[SYNC]\r\n%b\r\n' "$2" > "$dir/pulsino.ini"
  "$dir/pulsino" 2>"$dir/stderr" &
  local app=$!
  pids+=("$app")
  wait_port "$3"
  sample "$1" "$app"
  "$work/close_window" "$(mapped_window Pulsino)" 2>/dev/null || kill "$app"
  wait "$app" 2>/dev/null || true
}

floor() {
  "$work/jack_floor" &
  local client=$!
  pids+=("$client")
  wait_port floor:click_out
  sample "floor (bare client)" "$client"
  kill "$client"
  wait "$client" 2>/dev/null || true
}

median() { sort -g "$work/$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "JACK dummy backend at 48000 Hz, $period-frame periods, $rounds rounds of $seconds s each; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  echo "round $round"
  floor
  measure "MIDI on, idle" 'MIDITAP=1\r\nMIDICLOCK=1' pulsino:clock_out
  measure "all on at 120 BPM" 'MIDITAP=1\r\nMIDICLOCK=1\r\nCLICK=1\r\nTEMPO=120' pulsino:click_out
done
echo "medians of $rounds rounds, % of one core:"
for name in "floor (bare client)" "MIDI on, idle" "all on at 120 BPM"; do
  printf '  %-20s %.3f\n' "$name" "$(median "$name")"
done
