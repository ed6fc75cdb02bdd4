#!/usr/bin/env bash
# The click of the real release program as heard: under Xvfb, with a private
# pulseaudio whose null sink (48000 Hz) is the default output and whose monitor
# parec records. The program starts with the click on at 123.4 BPM (from its
# settings file); after 10 s eight taps on T (xdotool, about 500 ms apart) give
# it a new tempo, which plays for SECONDS (default 300); then the window is
# closed and the tapped tempo read back from the settings file. Each click onset
# is found in the recording (bench/click_onsets.c) and each interval compared
# with the frames per beat of its tempo (48000 × 60 / BPM): the deviations in
# samples (p50, p99, max), for the stored and for the tapped tempo, and the
# interval that joins the two (more than half a new beat, at most one old beat
# and one new, when the new tempo starts from its next beat).
# Usage: bench/click_accuracy.sh [seconds]   PULSINO=/path/to/pulsino measures another build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
program=$("$root/scripts/release-program.sh")
work=$(mktemp -d)
recorder=
app=
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  [ -z "$recorder" ] || kill "$recorder" 2>/dev/null || true
  rig_cleanup
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/bench/click_rig.sh"
source "$root/scripts/x11/windows.sh"
gcc -O2 -Wall "$root/bench/click_onsets.c" -o "$work/click_onsets" -lm
g++ -O2 -I"$root/scripts/x11" "$root/tests/program/close_window.cpp" -o "$work/close_window" -lX11
rig_start

mkdir "$work/app"
cp "$program" "$work/app/pulsino"
printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\nMORE=0\r\nFLOAT=0\r\n\r\n[SYNC]\r\nTEMPO=123.4\r\nCLICK=1\r\n\r\n' \
  > "$work/app/pulsino.ini"

parec --device=click.monitor --raw --format=float32le --rate=48000 --channels=1 --latency-msec=20 \
  > "$work/monitor.raw" &
recorder=$!
"$work/app/pulsino" >"$work/program.log" 2>&1 &
app=$!
window=$(mapped_window Pulsino) || { echo "no window" >&2; cat "$work/program.log" >&2; exit 1; }
sleep 10
xdotool windowfocus --sync "$window"
for _ in $(seq 8); do xdotool key t; sleep 0.5; done
echo "recording ${seconds} s at the tapped tempo"
# What the server says of the stream's latency; the program reckons with the
# buffers it asked for (3 x 1024 frames at 48000 Hz: 64 ms) and not the sink's.
pactl list sink-inputs | grep -E 'Buffer Latency|Sink Latency' | sed 's/^[[:space:]]*/server: /'
sleep "$seconds"
"$work/close_window" "$window"
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "the program did not quit" >&2; exit 1; fi
wait "$app" || { echo "the program ended with status $?" >&2; exit 1; }
app=
sleep 0.5
kill "$recorder"; wait "$recorder" 2>/dev/null || true; recorder=
tapped=$(tr -d '\r' < "$work/app/pulsino.ini" | awk -F= '$1 == "TEMPO" { print $2 }')
"$work/click_onsets" "$work/monitor.raw" > "$work/onsets"
# The server's own word on gaps: the click stream running dry, the recording overflowing.
echo "server log: $(grep -ci 'underrun' "$work/pulse.log") lines on underruns, $(grep -ci 'overrun' "$work/pulse.log") on overruns"
grep -i -E 'underrun|overrun' "$work/pulse.log" | head -n 6 | sed 's/^/  /' || true
echo "stored tempo 123.4 BPM, tapped tempo ${tapped} BPM; $(wc -l < "$work/onsets") clicks recorded"
# The stored tempo: the intervals of the first 8 s of clicks; the tapped one:
# those of the last (seconds - 2) s. Between them the taps change the tempo.
awk -v old=123.4 -v new="$tapped" -v seconds="$seconds" '
function report(name, bpm, list, n,   i, j, t, fpb, d, sorted, p99) {
  fpb = 48000 * 60 / bpm
  for (i = 1; i <= n; i++) { d = list[i] - fpb; sorted[i] = d < 0 ? -d : d }
  for (i = 2; i <= n; i++) { t = sorted[i]; for (j = i - 1; j >= 1 && sorted[j] > t; j--) sorted[j + 1] = sorted[j]; sorted[j + 1] = t }
  p99 = int(n * 0.99 + 0.5)
  if (p99 < 1) p99 = 1
  printf "%-13s %9.4f BPM, %9.3f frames per beat, %4d intervals: deviation p50 %.3f, p99 %.3f, max %.3f samples\n",
    name, bpm, fpb, n, sorted[int((n + 1) / 2)], sorted[p99], sorted[n]
}
{ onset[NR] = $1 }
END {
  for (i = 2; i <= NR; i++) {
    if (onset[i] < onset[1] + 8 * 48000) a[++na] = onset[i] - onset[i - 1]
    else if (onset[i - 1] >= onset[NR] - (seconds - 2) * 48000) b[++nb] = onset[i] - onset[i - 1]
  }
  report("stored tempo", old, a, na)
  report("tapped tempo", new, b, nb)
}' "$work/onsets"
