#!/usr/bin/env bash
# Tap accuracy as a user meets it. The release program runs under Xvfb from a
# folder of its own; a small X client (bench/tap_sender.c) clicks "Tap" through
# the X test extension with the presses a fixed interval apart (each click held
# 50 to 150 ms, varying), then closes the window as a window manager would
# (WM_DELETE_WINDOW). The program writes the tempo it shows, to 4 decimals, as
# SOURCE into pulsino.ini beside itself; that is compared with the tempo of the
# interval sent. Meanwhile a number of CPU-bound processes keep the machine busy.
#
# Usage: bench/tap_accuracy.sh [runs] [busy]   (defaults: 9 runs, 4 busy processes)
# Environment:
#   TAPS          clicks per run (default 16)
#   INTERVAL_MS   from press to press (default 500, that is 120 BPM)
#   PULSINO       an executable to measure instead of this tree's release build,
#                 for instance one built from another branch
#   RIG_PRIORITY  "realtime" (default): Xvfb and the sender run under SCHED_FIFO
#                 (chrt -f 10), so that they stamp the presses on time as a
#                 keyboard or mouse would, however busy the machine; "normal":
#                 no priority given to anything. Pulsino itself and the busy
#                 processes always run at the default priority.
#
# Columns: the run; the BPM of the presses by the sender's clock (it sleeps to an
# absolute schedule but may wake late); the longest send (from just before a press
# until the X server answered behind it); the BPM of the presses by the X
# server's own stamps, which are the event times the program receives; the BPM
# shown; its error against the interval sent; its error against the server's
# stamps (what the program itself adds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-9}
busy=${2:-4}
taps=${TAPS:-16}
interval=${INTERVAL_MS:-500}
priority=${RIG_PRIORITY:-realtime}

program=$("$root/scripts/release-program.sh")

work=$(mktemp -d)
busy_pids=()
xvfb_pid=
cleanup() {
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
gcc -O2 -Wall -I"$root/scripts/x11" "$root/bench/tap_sender.c" -o "$work/tap_sender" -lXtst -lX11

rig=()
case "$priority" in
  realtime)
    if chrt -f 10 true 2>/dev/null; then
      rig=(chrt -f 10)
    else
      echo "note: SCHED_FIFO is not allowed here; Xvfb and the sender run at the default priority"
      priority=normal
    fi ;;
  normal) ;;
  *) echo "RIG_PRIORITY must be realtime or normal" >&2; exit 2 ;;
esac

echo "machine: $(nproc) CPUs; load average $(cut -d' ' -f1-3 /proc/loadavg) before the busy processes"
echo "program: $program"
echo "$runs runs of $taps clicks, presses $interval ms apart; $busy busy processes;" \
     "Xvfb and sender priority: $priority"

# Xvfb names its display on descriptor 5 once it accepts clients.
"${rig[@]}" Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

for _ in $(seq "$busy"); do
  (while :; do :; done) &
  busy_pids+=($!)
done

for run in $(seq "$runs"); do
  dir="$work/run$run"
  mkdir "$dir"
  cp "$program" "$dir/pulsino"
  # Compact layout at the top left; SOURCE 1 stays if the taps never arrive.
  printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\nMORE=0\r\nFLOAT=0\r\n\r\n[VAL]\r\nDELAY=1\r\nSOURCE=1\r\nTARGET=120\r\n\r\n' \
    > "$dir/pulsino.ini"
  "$dir/pulsino" 2>/dev/null &
  pid=$!
  # The centre of "Tap" (52, 70, 125 x 25) in the window's client area.
  sent=$("${rig[@]}" "$work/tap_sender" Pulsino 114 82 "$taps" "$interval" "$run") || sent="0 0 0 0"
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  shown=$(tr -d '\r' < "$dir/pulsino.ini" | awk -F= '$1 == "SOURCE" { print $2 }')
  echo "$run $sent ${shown:-0}" >> "$work/results"
done
echo "machine after: load average $(cut -d' ' -f1-3 /proc/loadavg)"

nominal=$(awk -v i="$interval" 'BEGIN { printf "%.4f", 60000 / i }')
# results: run taps senderBpm sendMs serverBpm shownBpm
awk -v nominal="$nominal" '
BEGIN { printf "%4s %11s %8s %11s %11s %9s %9s\n", "run", "sender BPM", "send ms", "server BPM", "shown BPM",
                "error", "vs server" }
{ printf "%4d %11.4f %8.2f %11.4f %11.4f %+9.4f %+9.4f\n", $1, $3, $4, $5, $6, $6 - nominal, $6 - $5 }
' "$work/results"
sizes() { # sorted sizes of column $1 minus column $2 (or the nominal tempo)
  awk -v a="$1" -v b="$2" -v nominal="$nominal" '{ e = $a - (b ? $b : nominal); print (e < 0 ? -e : e) }' \
    "$work/results" | sort -g
}
summary() { # median and largest of sorted sizes
  awk '{ v[NR] = $1 } END { printf "median %.4f, largest %.4f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[NR] }'
}
echo "error against $nominal BPM: $(sizes 6 0 | summary)"
echo "error against the server's stamps: $(sizes 6 5 | summary)"
