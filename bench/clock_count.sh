#!/usr/bin/env bash
# The MIDI clock as a drum machine counts it, on the release program under
# Xvfb beside a JACK server on its dummy backend (bench/rig.sh), MIDI Tap In
# and Clock Out on, the learned start/stop message Note On 61 on channel 1.
# bench/clock_count.cpp plays the notes at exact frames, starts and stops the
# program by that message and counts the clock's ticks from each Start as a
# receiver would:
#   1. the set: four notes at 120 and Start, eight creeping up 5 %, 150 BPM, a
#      stray halfway, the beat moved a third late, 100 BPM; each note's beat,
#      the receiver's and the error in ms;
#   2. the soak (skipped when 0 minutes): songs of musical taps (tempo changes,
#      strays, moved and skipped beats), each started and stopped, for the
#      minutes given, while jackd is stopped for 50 to 150 ms every 20 to 60 s;
#      a summary, with every fault.
# Usage: bench/clock_count.sh [soak minutes] (default 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-30}
"$root/scripts/build-release.sh" >/dev/null
program="$root/build/release/app/pulsino"
source "$root/scripts/x11/windows.sh"
source "$root/bench/rig.sh"
g++ -std=c++20 -O2 -I"$root/tests/outputs/midi" "$root/bench/clock_count.cpp" -o "$work/clock_count" -ljack

jackd_pid=${pids[0]}
echo "JACK dummy backend at $rate Hz, 256-frame periods; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"

# start_program NAME: the program from folder NAME with both MIDI functions on.
start_program() {
  local dir="$work/$1"
  mkdir "$dir"
  cp "$program" "$dir/pulsino"
  printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\n\r\n[SYNC]\r\nMIDITAP=1\r\nMIDICLOCK=1\r\nSTARTMSG=NOTE 1 61\r\n\r\n' \
    > "$dir/pulsino.ini"
  "$dir/pulsino" 2>"$dir/stderr" &
  pulsino=$!
  wait_port pulsino:clock_out
  wait_port pulsino:tap_in
}

stop_program() {
  "$work/close_window" "$(mapped_window Pulsino)"
  for _ in $(seq 100); do kill -0 "$pulsino" 2>/dev/null || break; sleep 0.1; done
  kill "$pulsino" 2>/dev/null || true; wait "$pulsino" 2>/dev/null || true
}

echo "== the set"
start_program set
status=0
"$work/clock_count" set || status=1
stop_program

if [ "$minutes" != 0 ]; then
  echo "== soak: $minutes minutes, jackd stopped for 50 to 150 ms every 20 to 60 s"
  start_program soak
  (
    RANDOM=7
    while sleep $((20 + RANDOM % 41)); do
      kill -STOP "$jackd_pid"; sleep "0.$(printf '%03d' $((50 + RANDOM % 101)))"; kill -CONT "$jackd_pid"
      echo "stall at $(date +%T)" >> "$work/stalls"
    done
  ) &
  staller=$!
  "$work/clock_count" soak $((minutes * 60)) 11 || status=1
  kill "$staller" 2>/dev/null || true; wait "$staller" 2>/dev/null || true
  kill -CONT "$jackd_pid" 2>/dev/null || true
  echo "stalls: $(wc -l < "$work/stalls" 2>/dev/null || echo 0)"
  stop_program
fi
exit "$status"
