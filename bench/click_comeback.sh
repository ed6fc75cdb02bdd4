#!/usr/bin/env bash
# How soon the click comes back by itself after the sound server: the real
# program under Xvfb with the click on at 120 BPM (bench/click_rig.sh's private
# pulseaudio), the server killed (SIGKILL) ROUNDS times (default 5) and started
# again 3 s later; each time parec records the new server's monitor from the
# moment its socket is there, and the first click onset in it tells how long
# the click took to come back (bench/click_onsets.c), and how far it lies from
# the beat of the round's last clicks. The program must still run at the end, and then
# close normally. Prints each round and the longest.
# Usage: bench/click_comeback.sh [rounds]   PULSINO=/path/to/pulsino measures another build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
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
printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\nMORE=0\r\nFLOAT=0\r\n\r\n[SYNC]\r\nTEMPO=120\r\nCLICK=1\r\n\r\n' > "$work/app/pulsino.ini"
cp "$program" "$work/app/pulsino"
"$work/app/pulsino" >"$work/program.log" 2>&1 &
app=$!
window=$(mapped_window Pulsino) || { echo "no window" >&2; cat "$work/program.log" >&2; exit 1; }
sleep 3
longest=0
for round in $(seq "$rounds"); do
  rig_pulse_stop
  sleep 3
  rig_pulse_start
  started=$(date +%s.%N)
  parec --device=click.monitor --raw --format=float32le --rate=48000 --channels=1 --latency-msec=20 \
    > "$work/round.raw" &
  recorder=$!
  recording=$(date +%s.%N)
  sleep 8
  kill "$recorder"; wait "$recorder" 2>/dev/null || true; recorder=
  "$work/click_onsets" "$work/round.raw" > "$work/onsets"
  first=$(head -n 1 "$work/onsets")
  if [ -z "$first" ]; then
    echo "round $round: no click within 8 s of the server's return"
    longest=inf
    continue
  fi
  took=$(awk -v f="$first" -v s="$started" -v r="$recording" 'BEGIN { printf "%.2f", r - s + f / 48000 }')
  # Placed right from the first: its distance from the beat the last clicks
  # of the round (the clock long settled) lie on, 24000 samples apart.
  off=$(awk 'NR == 1 { first = $1 } { last = $1 }
             END { d = (first - last) % 24000; if (d > 12000) d -= 24000; if (d < -12000) d += 24000;
                   printf "%.2f", d / 48 }' "$work/onsets")
  echo "round $round: the first click came $took s after the server answered, $off ms from the settled beat"
  [ "$longest" = inf ] || longest=$(awk -v a="$longest" -v b="$took" 'BEGIN { print (b > a ? b : a) }')
done
kill -0 "$app" || { echo "the program is gone" >&2; exit 1; }
"$work/close_window" "$window"
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "the program did not quit" >&2; exit 1; fi
wait "$app" || { echo "the program ended with status $?" >&2; exit 1; }
app=
echo "longest: $longest s (the first click after the return includes waiting for its beat, up to 0.5 s)"
