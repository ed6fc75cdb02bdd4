#!/usr/bin/env bash
# The click under PipeWire: pipewire, wireplumber and pipewire-pulse in a
# private runtime folder (with a D-Bus session of their own, which wireplumber
# needs), a null sink "click" at 48000 Hz as the default output, and the real
# program under Xvfb with the click on at 120 BPM. parec records the sink's
# monitor for SECONDS (default 20); the click plays when the recording holds
# about one click per half second, evenly spaced. Then, where the benchmarks
# are built, click_placement measures each onset against its beat as
# bench/click_accuracy.sh does for PulseAudio. Then the MIDI clock through
# PipeWire's JACK (pw-jack, from pipewire-jack): the program with MIDI Clock
# Out on at 120 BPM beside a recorder (bench/midi_record.c), both under pw-jack,
# for SECONDS; the clock plays when about 48 ticks a second come in.
# Exits 1 when no click is heard or no clock comes.
# Usage: bench/click_pipewire.sh [seconds]   PULSINO=/path/to/pulsino runs another build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
program=$("$root/scripts/release-program.sh")
build=${BUILD:-$root/build/test}
work=$(mktemp -d)
session=
xvfb=
app=
recorder=
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  [ -z "$recorder" ] || kill "$recorder" 2>/dev/null || true
  # The session runs in a process group of its own: its leader's id names it.
  [ -z "$session" ] || kill -- "-$session" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/scripts/x11/windows.sh"
gcc -O2 -Wall "$root/bench/click_onsets.c" -o "$work/click_onsets" -lm
gcc -O2 "$root/bench/midi_record.c" -o "$work/midi_record" -ljack
mkdir -p "$work/home" "$work/runtime" "$work/app"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" PIPEWIRE_RUNTIME_DIR="$work/runtime"
export XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
export JACK_DEFAULT_SERVER=pulsino-rig-no-such-server
unset PULSE_SERVER DBUS_SESSION_BUS_ADDRESS

cat > "$work/session.sh" <<SESSION
#!/usr/bin/env bash
pipewire > "$work/pipewire.log" 2>&1 &
for _ in \$(seq 50); do [ -S "$work/runtime/pipewire-0" ] && break; sleep 0.1; done
wireplumber > "$work/wireplumber.log" 2>&1 &
pipewire-pulse > "$work/pipewire-pulse.log" 2>&1 &
wait
SESSION
chmod +x "$work/session.sh"
setsid dbus-run-session -- "$work/session.sh" > "$work/session.log" 2>&1 &
session=$!
export PULSE_SERVER="unix:$work/runtime/pulse/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "pipewire-pulse did not answer: $(tail -n 5 "$work"/*.log)" >&2; exit 1; }
pactl info | grep '^Server Name'
pactl load-module module-null-sink sink_name=click rate=48000 >/dev/null
# wireplumber keeps the default; it may take a moment to see the new sink.
for _ in $(seq 50); do
  pactl set-default-sink click 2>/dev/null && [ "$(pactl get-default-sink)" = click ] && break
  sleep 0.1
done
[ "$(pactl get-default-sink)" = click ] || { echo "the null sink did not become the default" >&2; exit 1; }

Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")" QT_QPA_PLATFORM=xcb

printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\nMORE=0\r\nFLOAT=0\r\n\r\n[SYNC]\r\nTEMPO=120\r\nCLICK=1\r\n\r\n' > "$work/app/pulsino.ini"
cp "$program" "$work/app/pulsino"
parec --device=click.monitor --raw --format=float32le --rate=48000 --channels=1 --latency-msec=20 \
  > "$work/monitor.raw" &
recorder=$!
"$work/app/pulsino" >"$work/program.log" 2>&1 &
app=$!
mapped_window Pulsino >/dev/null || { echo "no window" >&2; cat "$work/program.log" >&2; exit 1; }
sleep "$seconds"
kill "$app"; wait "$app" 2>/dev/null || true; app=
kill "$recorder"; wait "$recorder" 2>/dev/null || true; recorder=
"$work/click_onsets" "$work/monitor.raw" > "$work/onsets"
clicks=$(wc -l < "$work/onsets")
awk -v seconds="$seconds" '
{ onset[NR] = $1 }
END {
  for (i = 2; i <= NR; i++) { d = onset[i] - onset[i - 1] - 24000; d = d < 0 ? -d : d; if (d > worst) worst = d; if (d <= 48) near++ }
  printf "the program under PipeWire: %d clicks in %d s, %d of %d intervals within 1 ms of 24000 frames, the worst %d frames off\n", NR, seconds, near, NR - 1, worst
}' "$work/onsets"
[ "$clicks" -ge $((seconds * 2 - 6)) ] || { echo "too few clicks: the click does not play under PipeWire" >&2; exit 1; }
if [ -x "$build/bench/click_placement" ]; then
  "$build/bench/click_placement" "$seconds" click.monitor
fi

# The clock through PipeWire's JACK.
printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\nMORE=0\r\nFLOAT=0\r\n\r\n[SYNC]\r\nTEMPO=120\r\nMIDICLOCK=1\r\nCLOCKTO=dump:input\r\n\r\n' \
  > "$work/app/pulsino.ini"
unset JACK_DEFAULT_SERVER
pw-jack "$work/midi_record" dump > "$work/dump.txt" 2>"$work/record.log" &
recorder=$!
sleep 1
pw-jack "$work/app/pulsino" >"$work/program.log" 2>&1 &
app=$!
mapped_window Pulsino >/dev/null || { echo "no window" >&2; cat "$work/program.log" >&2; exit 1; }
sleep "$seconds"
kill "$app"; wait "$app" 2>/dev/null || true; app=
kill -INT "$recorder"; wait "$recorder" 2>/dev/null || true; recorder=
ticks=$(grep -c ': f8$' "$work/dump.txt" || true)
awk -v seconds="$seconds" '
  / f8$/ { frame = $1; sub(":", "", frame); if (n++ > 0) { d = frame - last - 1000; d = d < 0 ? -d : d; if (d > worst) worst = d; if (d <= 1) near++ } last = frame }
  END { printf "the clock under PipeWire: %d ticks in %d s, %d of %d intervals within a frame of 1000, the worst %d frames off\n", n, seconds, near, n - 1, worst }
' "$work/dump.txt"
[ "$ticks" -ge $((seconds * 40)) ] || { echo "too few ticks: the clock does not play under PipeWire" >&2; tail -n 5 "$work/program.log" "$work/record.log" >&2; exit 1; }
