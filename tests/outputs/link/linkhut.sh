#!/usr/bin/env bash
# The real program and the real LinkHut in one Link session, used as a person
# would: LinkHut in tmux on a JACK dummy server of the test's own, Pulsino under
# Xvfb. Link is turned on from Pulsino's popup menu and taps come from the T key
# (XTest). LinkHut's screen must show the tapped tempo; a tempo set from
# LinkHut must reach Pulsino's beat grid, which the settings file shows at
# close (TEMPO). Run it inside a network namespace of its own (in_netns.sh).
# Usage: linkhut.sh PULSINO CLOSE_WINDOW
# KEEP_WORK=1 keeps the work folder with screenshots of the menu and tooltip.
set -euo pipefail
# Link multicasts on every interface that is up: refuse to run beside any but loopback.
others=$(ip -o link show up | awk -F': ' '{ sub(/@.*/, "", $2); if ($2 != "lo") print $2 }')
if [ -n "$others" ]; then
  echo "linkhut.sh: turns Link on, so it runs only where loopback is the only interface up (in_netns.sh); up here: $others" >&2
  exit 1
fi
# This test's JACK server gets a /dev/shm of its own where it can.
[ -n "${PULSINO_OWN_SHM:-}" ] || exec "$(dirname "$0")/../../own_shm.sh" bash "$0" "$@"
program=$(realpath "$1")
closer=$(realpath "$2")
timeout=30

work=$(mktemp -d)
name="pulsino-linkhut-$$"
export TMUX_TMPDIR=$work  # tmux's socket goes with the work folder
jack_pid=
xvfb_pid=
app_pid=
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  tmux -L "$name" kill-server 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  # JACK may take its client timeout to end, or hang on a client gone wrong.
  if [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null; then
    for _ in $(seq 30); do kill -0 "$jack_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$jack_pid" 2>/dev/null || true
  fi
  if [ "${KEEP_WORK:-0}" = 1 ]; then echo "work folder: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  echo "--- LinkHut's screen" >&2
  tmux -L "$name" capture-pane -p >&2 2>/dev/null || true
  for log in program jack; do
    [ -s "$work/$log.log" ] && { echo "--- $log output" >&2; cat "$work/$log.log" >&2; }
  done
  exit 1
}

# Waits until "$@" succeeds, for up to $timeout seconds.
wait_until() {
  local what=$1
  shift
  for _ in $(seq $((timeout * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out waiting for $what"
}

# A JACK server of our own, by a name no other test uses.
export JACK_DEFAULT_SERVER=$name
# Long periods and a long client timeout: on a busy machine a late LinkHut is
# not thrown out (and LinkHut ends when it is).
# SIGPIPE ignored: a client that goes while the server writes to it must not
# take the server down with it (its table entry would stay behind).
(trap '' PIPE; exec jackd --no-realtime -t 10000 -n "$name" -d dummy -r 48000 -p 2048) >"$work/jack.log" 2>&1 &
jack_pid=$!
timeout "$timeout" jack_wait -w >/dev/null 2>&1 || fail "the JACK server did not start"

# LinkHut's status line: enabled | num peers | quantum | start stop sync | tempo | beats | metro
tmux -L "$name" new-session -d -x 120 -y 12 "LinkHut"
tmux -L "$name" set-option -g remain-on-exit on
# LinkHut redraws its whole screen all the time: a capture may catch it blank,
# so the line is read again until it is there.
status_line() {
  local line
  for _ in $(seq 50); do
    line=$(tmux -L "$name" capture-pane -p | awk '/^(yes|no) +\|/ { print; exit }')
    [ -n "$line" ] && { echo "$line"; return 0; }
    sleep 0.02
  done
  return 0
}
column() { status_line | awk -F'|' -v n="$1" '{ gsub(/ /, "", $n); print $n }'; }
column_is() { [ "$(column "$1")" = "$2" ]; }
wait_until "LinkHut's screen" column_is 1 no
tmux -L "$name" send-keys a
wait_until "Link on in LinkHut" column_is 1 yes
linkhut_tempo() { column 5; }
[ "$(linkhut_tempo)" = 120.00 ] || fail "LinkHut starts at $(linkhut_tempo), not 120.00"

# Pulsino, with its settings beside a copy of it: compact, Link off.
mkdir -p "$work/app" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/app/pulsino"
settings="$work/app/pulsino.ini"
printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\nMORE=0\r\nFLOAT=0\r\n\r\n' >"$settings"
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]+) ]]; then
  cp "${BASH_REMATCH[1]}" "$work/app/lsan.supp"
  export LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/$work/app/lsan.supp}
fi
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 800x600x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_until "Xvfb" test -s "$work/display"
export DISPLAY=":$(head -n 1 "$work/display")"
env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$work/app/pulsino" >"$work/program.log" 2>&1 &
app_pid=$!
source "$(dirname "$0")/../../../scripts/x11/windows.sh"
main=$(mapped_window Pulsino) || fail "Pulsino's window did not appear"
snap() { [ "${KEEP_WORK:-0}" = 1 ] && import -window root "$work/$1.png" || true; }

# Link from the popup menu: a right click on the Info panel, then the item
# after Float Window.
xdotool windowfocus --sync "$main" mousemove --window "$main" 100 60 click 3
sleep 0.5
snap menu-off
xdotool key Down Down Return
wait_until "LinkHut to see Pulsino" column_is 2 1
[ "$(linkhut_tempo)" = 120.00 ] || fail "joining changed LinkHut's tempo to $(linkhut_tempo)"
sleep 1 # the menu and tooltip catch up within their second
xdotool mousemove --window "$main" 100 60 click 3
sleep 0.5
snap menu-on
xdotool key Escape
xdotool mousemove --window "$main" 178 80 sleep 1.5
snap tooltip

# Four taps 400 ms apart: about 150 BPM (a busy machine may stretch them), at
# LinkHut as soon as it is measured.
xdotool windowfocus --sync "$main" key --delay 400 t t t t
tapped() { awk -v t="$(linkhut_tempo)" 'BEGIN { exit !(t > 125 && t < 175) }'; }
wait_until "LinkHut to show the tapped tempo" tapped
# The last tap's tempo: the one LinkHut keeps for half a second.
shown=$(linkhut_tempo)
for _ in $(seq 20); do
  sleep 0.5
  [ "$(linkhut_tempo)" = "$shown" ] && break
  shown=$(linkhut_tempo)
done
# What Pulsino sends, as its caption shows it, is what LinkHut shows.
caption=$(xprop -id "$main" _NET_WM_NAME)
[[ "$caption" == *"– $shown BPM · Link "* ]] || fail "Pulsino's caption is $caption, LinkHut showed $shown"

# Three steps up in LinkHut, one key at a time as it reads them: Pulsino's
# grid follows, its window keeps its own.
for step in 1 2 3; do
  raised() { awk -v t="$(linkhut_tempo)" -v s="$shown" -v n="$step" 'BEGIN { exit !(t > s + n - 0.5) }'; }
  tmux -L "$name" send-keys e
  wait_until "LinkHut's own tempo change $step" raised
done
sleep 0.5
session=$(linkhut_tempo)

# Closes Pulsino as a window manager would and checks how it ended.
close_pulsino() {
  "$closer" "$main"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
  grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/program.log" &&
    fail "the program ended with a sanitizer report"
  return 0
}
value() { tr -d '\r' <"$settings" | awk -F= -v k="$1" '$1 == k { print $2 }'; }
same() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(d < 0.006 && d > -0.006) }'; }

close_pulsino
grep -q $'LINK=1\r' "$settings" || fail "LINK=1 not saved: $(cat "$settings")"
same "$(value TEMPO)" "$session" || fail "Pulsino's grid ended at $(value TEMPO), LinkHut's session at $session"

# Five steps down in LinkHut while Pulsino is away; started again, Pulsino
# joins by itself and takes LinkHut's tempo instead of bringing its stored one.
wait_until "LinkHut alone" column_is 2 0
for step in 1 2 3 4 5; do
  lowered() { awk -v t="$(linkhut_tempo)" -v s="$session" -v n="$step" 'BEGIN { exit !(t < s - n + 0.5) }'; }
  tmux -L "$name" send-keys w
  wait_until "LinkHut's own tempo change -$step" lowered
done
session=$(linkhut_tempo)
env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$work/app/pulsino" >"$work/program.log" 2>&1 &
app_pid=$!
main=$(mapped_window Pulsino) || fail "Pulsino's window did not appear again"
wait_until "LinkHut to see Pulsino again" column_is 2 1
sleep 1.5
[ "$(linkhut_tempo)" = "$session" ] || fail "Pulsino's return moved LinkHut from $session to $(linkhut_tempo)"
close_pulsino
same "$(value TEMPO)" "$session" || fail "Pulsino's grid is at $(value TEMPO) after joining at start, LinkHut at $session"
echo "passed: LinkHut showed the tapped $shown BPM; Pulsino's grid followed LinkHut's changes; at its next start Pulsino joined by itself and took LinkHut's $session BPM"
