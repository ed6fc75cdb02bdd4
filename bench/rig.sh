# Sourced by the benches that run the release program beside a JACK server:
# a private jackd on its dummy backend (48 kHz, `period` frames a period,
# 256 unless the bench set it), Xvfb for
# the window, a private runtime folder, and `work`, a scratch folder. Everything
# started is stopped when the script ends. Sets `rate`; gives wait_port.
# Uses: root (the checkout).
work=$(mktemp -d)
pids=()
rig_cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap rig_cleanup EXIT
g++ -O2 -I"$root/scripts/x11" "$root/tests/program/close_window.cpp" -o "$work/close_window" -lX11
gcc -O2 "$root/bench/midi_record.c" -o "$work/midi_record" -ljack

export JACK_DEFAULT_SERVER="pulsino-bench-$$"
export JACK_NO_AUDIO_RESERVATION=1
rate=48000
# SIGPIPE ignored: a client that goes while the server writes to it (the end
# of a bench stops them all at once) must not take the server down with it:
# its entry in jackd's table of eight servers would stay behind for good.
(trap '' PIPE; exec jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p "${period:-256}") >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1

"${XVFB:-Xvfb}" -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

# Waits until JACK lists port $1.
wait_port() {
  for _ in $(seq 100); do jack_lsp | grep -qx "$1" && return 0; sleep 0.1; done
  echo "port $1 did not appear" >&2
  return 1
}
