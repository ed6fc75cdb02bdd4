#!/usr/bin/env bash
# The click as heard against the beat: a private pulseaudio with a null sink
# "click" at 48000 Hz as the default output; click_placement (built with the
# benchmarks, bench/click_placement.cpp) plays the click through the sound
# module's adapter for SECONDS (default 120: half at 120 BPM, half at 93.7 BPM)
# and records the sink's monitor meanwhile, the recorder's own latency taken
# out. Prints each click onset's error against its beat (p50, p99, max in ms)
# and the intervals' deviation in frames, and the server's word on underruns.
# Usage: bench/click_accuracy.sh [seconds]   BUILD=build/test picks the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
build=${BUILD:-$root/build/test}
program="$build/bench/click_placement"
[ -x "$program" ] || { echo "build $program first (cmake --build $build --target click_placement)" >&2; exit 1; }
work=$(mktemp -d)
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --disallow-exit --disable-shm=yes \
  --use-pid-file=no --log-target=stderr --log-level=debug \
  -L "module-null-sink sink_name=click rate=48000 norewinds=1" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$work/runtime/native" 2>"$work/pulse.log" &
server=$!
export PULSE_SERVER="unix:$work/runtime/native"
for _ in $(seq 100); do [ -S "$work/runtime/native" ] && break; sleep 0.1; done
[ -S "$work/runtime/native" ] || { echo "pulseaudio did not start: $(cat "$work/pulse.log")" >&2; exit 1; }
"$program" "$seconds" click.monitor
echo "server log: $(grep -c "nderrun of '" "$work/pulse.log" || true) underruns of a stream"
