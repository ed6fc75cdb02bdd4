#!/usr/bin/env bash
# MIDI timing as a user meets it: the release program under Xvfb beside a JACK
# server on its dummy backend (48 kHz, 256-frame periods), with clients of its
# own around it: jack_midiseq (jackd2's example client) plays notes at exact
# frames into pulsino:tap_in, and a small recorder (bench/midi_record.c)
# records, on the server's frame count, those notes and the clock that
# pulsino:clock_out sends. (jack_midi_dump would do, but it counts the frames
# it processed: after a late cycle, where the server's count jumps ahead, all it
# records later is shifted by the jump.) The recorder's count of such jumps is
# printed: a late cycle drops the ticks that fell in the frames skipped.
#
# 1. Taps: for each note spacing, notes that far apart are sent until the program
#    has taken several; its window is closed and the BPM it showed (saved as
#    SOURCE in pulsino.ini) is compared with the tempo of the spacing.
# 2. Clock: eight notes SPACING frames apart (24000 by default: 120 BPM), then
#    the clock alone for the run's length. Each tick is compared with the ideal
#    grid: the last note's frame plus whole ticks of SPACING/24 frames. Printed:
#    the deviation (p50, p99, max, in frames), the mean interval, the mean
#    deviation in the first and the last minute, and the span of all ticks
#    against its ideal (drift).
#
# Usage: bench/midi_clock.sh [seconds] [spacing]
#   seconds: clock run length (default 600); spacing: frames between the clock
#   run's notes (default 24000; 22500 is 128 BPM, 937.5 frames a tick)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
clock_spacing=${2:-24000}
"$root/scripts/build-release.sh" >/dev/null
program="$root/build/release/app/pulsino"
source "$root/scripts/x11/windows.sh"

source "$root/bench/rig.sh"

# run NAME SPACING NOTES SECONDS: the program from folder NAME with both MIDI
# functions on, NOTES notes SPACING frames apart, then SECONDS of clock alone;
# the recording is left in NAME/dump.txt, the settings it saved in NAME/pulsino.ini.
run() {
  local dir="$work/$1" spacing=$2 notes=$3 length=$4
  mkdir "$dir"
  cp "$program" "$dir/pulsino"
  printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\n\r\n[SYNC]\r\nMIDITAP=1\r\nMIDICLOCK=1\r\nCLOCKTO=dump:input\r\n\r\n' \
    > "$dir/pulsino.ini"
  "$work/midi_record" dump > "$dir/dump.txt" &
  local dump=$!
  wait_port dump:input
  "$dir/pulsino" 2>"$dir/stderr" &
  local pulsino=$!
  wait_port pulsino:clock_out
  wait_port pulsino:tap_in
  jack_midiseq notes "$spacing" 0 60 1000 >/dev/null 2>&1 &
  local notes_pid=$!
  wait_port notes:out
  jack_connect notes:out pulsino:tap_in
  jack_connect notes:out dump:input
  # The sequence loops from its own start: let NOTES notes pass, then stop it.
  sleep "$(awk -v n="$notes" -v s="$spacing" -v r="$rate" 'BEGIN { print (n - 0.5) * s / r }')"
  kill "$notes_pid"; wait "$notes_pid" 2>/dev/null || true
  sleep "$length"
  "$work/close_window" "$(mapped_window Pulsino)"
  for _ in $(seq 100); do kill -0 "$pulsino" 2>/dev/null || break; sleep 0.1; done
  kill "$pulsino" 2>/dev/null || true; wait "$pulsino" 2>/dev/null || true
  kill -INT "$dump"; wait "$dump" 2>/dev/null || true
}

shown() { tr -d '\r' < "$work/$1/pulsino.ini" | awk -F= '$1 == "SOURCE" { print $2 }'; }

echo "JACK dummy backend at $rate Hz, 256-frame periods; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== taps: notes at exact frames"
printf '%10s %12s %12s %10s\n' frames "BPM sent" "BPM shown" error
for spacing in 24000 28800 21600 19200 32000; do
  run "taps$spacing" "$spacing" 6 1
  awk -v f="$spacing" -v r="$rate" -v s="$(shown "taps$spacing")" \
    'BEGIN { b = 60 * r / f; printf "%10d %12.4f %12s %10.4f\n", f, b, s, s - b }'
done

fpt=$(awk -v s="$clock_spacing" 'BEGIN { print s / 24 }')
echo "== clock: $(awk -v s="$clock_spacing" -v r="$rate" 'BEGIN { printf "%.4f", 60 * r / s }') BPM ($fpt frames a tick) for $seconds s"
run clock "$clock_spacing" 8 "$seconds"
# Frames of the last note and of every tick after it, from the recording.
awk '
  !/^[0-9]+:/ { next }
  { frame = $1; sub(":", "", frame) }
  $2 == "90" { beat = frame; n = 0; next }
  $2 == "f8" && beat != "" { print beat, frame }
' "$work/clock/dump.txt" > "$work/ticks"
# Each tick: its frame and its deviation from the nearest tick of the ideal grid.
awk -v fpt="$fpt" '
  { k = $2 - $1; k = (k >= 0 ? int(k / fpt + 0.5) : -int(-k / fpt + 0.5)); print $2, $2 - $1 - k * fpt }
' "$work/ticks" > "$work/deviations"
[ -s "$work/deviations" ] || { echo "no ticks recorded" >&2; exit 1; }
# Percentiles of the absolute deviation (mawk has no sort of its own).
awk '{ print ($2 < 0 ? -$2 : $2) }' "$work/deviations" | sort -n > "$work/sorted"
count=$(wc -l < "$work/sorted")
percentile() { sed -n "$(awk -v n="$count" -v p="$1" 'BEGIN { print int((n - 1) * p) + 1 }')p" "$work/sorted"; }
echo "deviation from the ideal grid (frames): p50 $(percentile 0.50), p99 $(percentile 0.99), max $(tail -n 1 "$work/sorted")"
awk -v fpt="$fpt" -v rate="$rate" '
  { at[NR] = $1; dev[NR] = $2 }
  END {
    n = NR; minute = 60 * rate; first = 0; nf = 0; last = 0; nl = 0
    for (i = 1; i <= n; i++) {
      if (at[i] - at[1] < minute) { first += dev[i]; nf++ }
      if (at[n] - at[i] < minute) { last += dev[i]; nl++ }
    }
    span = at[n] - at[1]; ideal = int(span / fpt + 0.5) * fpt
    printf "ticks: %d over %.1f s, %.4f frames apart on average\n", n, span / rate, span / (n - 1)
    printf "mean deviation: first minute %+.3f, last minute %+.3f frames\n", first / nf, last / nl
    printf "drift: span of all ticks %d frames against %d ideal (%+d)\n", span, ideal, span - ideal
  }' "$work/deviations"
echo "late cycles (the server's frame count jumped): $(awk '$1 == "jumps:" { print $2 " jumps, " $4 " frames in all" }' "$work/clock/dump.txt")"
echo "BPM shown after the clock run: $(shown clock)"
