#!/usr/bin/env bash
# Start and Stop as a user meets them: the release program under Xvfb beside a
# JACK server on its dummy backend (bench/rig.sh), MIDI Tap In and Clock Out on.
# jack_midiseq plays four notes 24000 frames apart (120 BPM) into pulsino:tap_in,
# then the S key goes to the window through XTest (xdotool), and after a few
# seconds S again. A recorder (bench/midi_record.c) takes the notes and what
# pulsino:clock_out sends, on the server's frame count. Printed: where Song
# Position Pointer, Start and the bar's first Timing Clock went against the
# first note plus one bar (four beats: 96000 frames), how many Stops went and
# where, and how far the ticks lay from the notes' grid.
# Usage: bench/transport.sh [runs] (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
"$root/scripts/build-release.sh" >/dev/null
program="$root/build/release/app/pulsino"
source "$root/scripts/x11/windows.sh"
source "$root/bench/rig.sh"

spacing=24000
echo "JACK dummy backend at $rate Hz, 256-frame periods; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
  dir="$work/run$run"
  mkdir "$dir"
  cp "$program" "$dir/pulsino"
  printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\n\r\n[SYNC]\r\nMIDITAP=1\r\nMIDICLOCK=1\r\nCLOCKTO=dump:input\r\n\r\n' \
    > "$dir/pulsino.ini"
  "$work/midi_record" dump > "$dir/dump.txt" &
  dump=$!
  wait_port dump:input
  "$dir/pulsino" 2>"$dir/stderr" &
  pulsino=$!
  wait_port pulsino:clock_out
  wait_port pulsino:tap_in
  id=$(mapped_window Pulsino)
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  jack_midiseq notes "$spacing" 0 60 1000 >/dev/null 2>&1 &
  notes_pid=$!
  wait_port notes:out
  jack_connect notes:out pulsino:tap_in
  jack_connect notes:out dump:input
  # Four notes (the sequence loops from its own start), then S half a beat
  # before the bar's end.
  sleep "$(awk -v s="$spacing" -v r="$rate" 'BEGIN { print 3.5 * s / r }')"
  kill "$notes_pid"; wait "$notes_pid" 2>/dev/null || true
  xdotool key --window "$id" s
  sleep 4
  xdotool key --window "$id" s
  sleep 2
  "$work/close_window" "$id"
  for _ in $(seq 100); do kill -0 "$pulsino" 2>/dev/null || break; sleep 0.1; done
  kill "$pulsino" 2>/dev/null || true; wait "$pulsino" 2>/dev/null || true
  kill -INT "$dump"; wait "$dump" 2>/dev/null || true

  awk -v fpt="$((spacing / 24))" -v bar="$((4 * spacing))" -v run="$run" '
    !/^[0-9]+:/ { next }
    { frame = $1; sub(":", "", frame) }
    $2 == "90" { if (first == "") first = frame; last = frame; next }
    $2 == "f2" { position = frame; order = order "F2 "; next }
    $2 == "fa" { start = frame; order = order "FA "; awaiting = 1; next }
    $2 == "fc" { stops++; stop = frame; order = order "FC "; next }
    $2 == "f8" {
      if (awaiting) { firsttick = frame; awaiting = 0; order = order "F8 " }
      if (last != "") {
        k = frame - last; k = (k >= 0 ? int(k / fpt + 0.5) : -int(-k / fpt + 0.5)); d = frame - last - k * fpt
        d = d < 0 ? -d : d; if (d > worst) worst = d; ticks++
      }
    }
    END {
      printf "run %d: first note %d; F2 at %+d, FA at %+d, first F8 after it at %+d against the bar (first note + %d); order %s\n",
        run, first, position - first - bar, start - first - bar, firsttick - first - bar, bar, order
      printf "       stops: %d, at a tick %s; %d ticks after the notes, worst %.1f frames off their grid\n",
        stops, (stops ? "(" (stop - last) % fpt " frames off the grid)" : "-"), ticks, worst
    }' "$dir/dump.txt"
  echo "       late cycles: $(awk '$1 == "jumps:" { print $2 " jumps, " $4 " frames in all" }' "$dir/dump.txt")"
done
