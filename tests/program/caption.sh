#!/usr/bin/env bash
# The caption of the real program as a person sees it: the main window's name
# (_NET_WM_NAME) under Xvfb on the xcb platform, without a window manager,
# beside a JACK server of its own on the dummy backend.
#   1. MIDI clock stored on with TEMPO=108.75: "Pulsino – 108.75 BPM" at once;
#   2. T pressed four times, half a second apart, through XTest: the tempo sent
#      (near 120), with two decimals;
#   3. started again with every output off: "Pulsino".
# Usage: caption.sh PULSINO   (under tests/own_shm.sh, for JACK's /dev/shm)
set -euo pipefail
program=$(realpath "$1")
timeout=60

work=$(mktemp -d)
server="pulsino-caption-$$"
xvfb_pid=
jack_pid=
app_pid=
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$jack_pid" ] || kill "$jack_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  for log in program jackd; do
    if [ -s "$work/$log.log" ]; then
      echo "--- $log output" >&2
      cat "$work/$log.log" >&2
    fi
  done
  exit 1
}

# The program reads and writes its settings beside itself, so it runs from a copy.
mkdir -p "$work/app" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/app/pulsino"
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]+) ]]; then
  cp "${BASH_REMATCH[1]}" "$work/app/lsan.supp"
  export LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/$work/app/lsan.supp}
fi

# -noreset: the server stays up when its last client goes (the program starts again).
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq $((timeout * 10))); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"

# SIGPIPE ignored: a client that goes while the server writes to it must not
# take the server down with it (its table entry would stay behind).
(trap '' PIPE; exec jackd -n "$server" -d dummy -r 48000 -p 256) >"$work/jackd.log" 2>&1 &
jack_pid=$!
export JACK_DEFAULT_SERVER=$server
timeout 20 jack_wait -w -s "$server" >/dev/null 2>&1 || fail "jackd did not start"

start() {
  env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
    "$work/app/pulsino" >"$work/program.log" 2>&1 &
  app_pid=$!
}

stop() {
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

# The main window's id: the one mapped window of the program with a name.
main_window() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null || true); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "= _NET_WM_WINDOW_TYPE_NORMAL" && { echo "$id"; return 0; }
  done
  return 1
}

caption() { xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }

# Waits until the caption of window $1 matches the pattern $2.
wait_for_caption() {
  local now=
  for _ in $(seq $((timeout * 10))); do
    now=$(caption "$1")
    [[ "$now" =~ $2 ]] && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended while its caption was \"$now\""
    sleep 0.1
  done
  fail "the caption is \"$now\", not matching $2"
}

find_window() {
  local id
  for _ in $(seq $((timeout * 10))); do
    id=$(main_window) && { echo "$id"; return 0; }
    sleep 0.1
  done
  fail "the window did not appear"
}

# 1. The stored tempo, at once.
printf '[SYNC]\r\nMIDICLOCK=1\r\nTEMPO=108.75\r\n' >"$work/app/pulsino.ini"
start
id=$(find_window)
wait_for_caption "$id" '^Pulsino – 108\.75 BPM$'
echo "at start: $(caption "$id")"

# 2. Four taps of the T key, half a second apart.
xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
xdotool key --window "$id" --delay 500 t t t t
# The key events' own times count; a busy machine still delays the keys sent.
wait_for_caption "$id" '^Pulsino – 1[0-4][0-9]\.[0-9][0-9] BPM$'
echo "after four taps: $(caption "$id")"
stop

# 3. Every output off.
printf '[SYNC]\r\nMIDICLOCK=0\r\nTEMPO=108.75\r\n' >"$work/app/pulsino.ini"
start
id=$(find_window)
wait_for_caption "$id" '^Pulsino$'
echo "with the outputs off: $(caption "$id")"
stop
echo "caption: all passed"
