#!/usr/bin/env bash
# Which sound libraries and modules the real program maps at start
# (/proc/PID/maps), on the offscreen platform, from a folder of its own:
#   1. every function off: no JACK library (nor libdb, which it brings), no
#      sound library, none of the modules (click, JACK, Link);
#   2. MIDI clock stored on, no JACK or PipeWire server: still no libjack (one
#      chosen now could not reach a PipeWire started later);
#   3. MIDI clock stored on beside a jackd of the script's own: the JACK module
#      and libjack are loaded, so the first cases' checks see what they look for.
# Usage: start_libraries.sh PULSINO
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
app_pid=
jack_pid=
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$jack_pid" ] || kill "$jack_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; [ -s "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

mkdir -p "$work/app" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/app/pulsino"
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]+) ]]; then
  cp "${BASH_REMATCH[1]}" "$work/app/lsan.supp"
  export LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/$work/app/lsan.supp}
fi
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
export JACK_DEFAULT_SERVER="pulsino-start-$$" JACK_NO_AUDIO_RESERVATION=1

# Starts the program on `settings`, waits until its window is built (the
# settings file's folder is read and Qt's widgets are mapped, then a moment),
# and leaves its mapped files in $work/maps.
run() {
  printf '%b' "$1" > "$work/app/pulsino.ini"
  "$work/app/pulsino" >"$work/program.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 100); do
    grep -q libQt6Widgets "/proc/$app_pid/maps" 2>/dev/null && break
    sleep 0.1
  done
  sleep 1.5
  cp "/proc/$app_pid/maps" "$work/maps" || fail "the program ended at start"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

run ""
for library in libjack libdb- pulsino-jack librtaudio libpulse pulsino-click pulsino-link; do
  ! grep -q "$library" "$work/maps" || fail "every function off, yet $library is mapped:
$(grep "$library" "$work/maps" | awk '{print $6}' | sort -u)"
done

run "[SYNC]\r\nMIDICLOCK=1\r\n"
! grep -q libjack "$work/maps" || fail "MIDI clock on without any server, yet a libjack is mapped"

(trap '' PIPE; exec jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024) >"$work/jack.log" 2>&1 &
jack_pid=$!
timeout 30 jack_wait -w >/dev/null 2>&1 || fail "the JACK server did not start: $(cat "$work/jack.log")"
run "[SYNC]\r\nMIDICLOCK=1\r\n"
for library in pulsino-jack libjack; do
  grep -q "$library" "$work/maps" || fail "MIDI clock on beside jackd, yet $library is not mapped"
done
echo "start with every function off: no JACK or sound library mapped"
