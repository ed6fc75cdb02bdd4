#!/usr/bin/env bash
# How soon the beat's flash is painted: the release program under Xvfb with the
# click on (bench/click_rig.sh's private pulseaudio, so that an output is on),
# T pressed eight times 500 ms apart through XTest (the key taps at its press),
# then one pixel of the
# button's face read over and over for SECONDS (default 20); each flash's first
# painted read against its beat (bench/beat_flash.c). Prints the flashes, the
# median and the worst lateness in ms.
# Usage: bench/beat_flash.sh [seconds]   PULSINO=/path/to/pulsino measures another build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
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
gcc -O2 -Wall ${HOLD_MS:+-DHOLD_MS=$HOLD_MS} "$root/bench/beat_flash.c" -o "$work/beat_flash" -lXtst -lX11
rig_start
mkdir "$work/app"
printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\nMORE=0\r\nFLOAT=0\r\n\r\n[SYNC]\r\nCLICK=1\r\n\r\n' > "$work/app/pulsino.ini"
cp "$program" "$work/app/pulsino"
"$work/app/pulsino" >"$work/program.log" 2>&1 &
app=$!
# A point of the Tap button's face (52,70 125×25) left of its text.
read -r flashes median worst < <("$work/beat_flash" Pulsino 60 82 8 500 "$seconds")
echo "beat flash: $flashes flashes, painted $median ms after the beat (median), $worst ms (worst)"
