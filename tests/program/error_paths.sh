#!/usr/bin/env bash
# The real program, used as a person would, through its error paths: under Xvfb
# on the xcb platform without a window manager, keys, clicks and the wheel sent
# through XTest (xdotool). Every error must show its box, and the program must
# end by itself when its window closes, with status 0 and no sanitizer report.
#   1. a settings file with DELAY=1e400: the overflow box at start;
#   2. a lone "+" in the Source BPM field: left, stepped by the up button, the
#      wheel and the Up key, then Enter on it: a conversion error box each;
#   3. the window closed with the "+" still there: the error box, it stays open;
#   4. a read-only settings file at close: the error box, it stays open; a
#      second close asks whether to close without saving, and Esc (keep open)
#      leaves the window open;
#   5. a writable one again: the window closes and the settings are written.
# Usage: error_paths.sh PULSINO CLOSE_WINDOW
# Root may write a read-only file, so as root the program runs as "nobody".
# KEEP_WORK=1 keeps the work folder (logs, settings file, and a screenshot of
# the screen at each error box) for a look afterwards.
set -euo pipefail
program=$(realpath "$1")
closer=$(realpath "$2")
timeout=60

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  if [ "${KEEP_WORK:-0}" = 1 ]; then echo "work folder: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  if [ -s "$work/program.log" ]; then
    echo "--- program output" >&2
    cat "$work/program.log" >&2
  fi
  exit 1
}

# The program reads and writes its settings beside itself, so it runs from a copy.
mkdir -p "$work/app" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/app/pulsino"
settings="$work/app/pulsino.ini"
printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\nMORE=1\r\nFLOAT=0\r\n\r\n[VAL]\r\nDELAY=1e400\r\nSOURCE=120\r\nTARGET=100\r\n\r\n' \
  > "$settings"
# The leak suppressions go beside it, where the program's user can read them.
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]+) ]]; then
  cp "${BASH_REMATCH[1]}" "$work/app/lsan.supp"
  export LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/$work/app/lsan.supp}
fi
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$work/app" "$work/home" "$work/runtime"
  chmod 755 "$work"
  run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

# A display of our own; -ac lets the program's user in (it listens on no network).
Xvfb -displayfd 3 -noreset -nolisten tcp -ac -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq $((timeout * 10))); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"

# The sanitizer options of the caller (ctest sets them), reports to stderr.
"${run_as[@]}" env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
  "$work/app/pulsino" >"$work/program.log" 2>&1 &
app_pid=$!

visible() { xdotool search --onlyvisible --name '^Pulsino$' 2>/dev/null || true; }

# The visible windows titled "Pulsino" whose first window type is $1: DIALOG
# for the boxes (which name NORMAL second), NORMAL for the main window.
of_type() {
  local id
  for id in $(visible); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "= _NET_WM_WINDOW_TYPE_$1\b" && echo "$id"
  done
  return 0
}
box() {
  local ids
  ids=$(of_type DIALOG)
  echo "${ids%%$'\n'*}"
}

# Waits until "$@" succeeds, for up to $timeout seconds; fails with the step's name else.
wait_until() {
  local what=$1
  shift
  for _ in $(seq $((timeout * 10))); do
    "$@" && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended while waiting for $what"
    sleep 0.1
  done
  fail "timed out waiting for $what"
}

has_box() { [ -n "$(box)" ]; }
no_box() { [ -z "$(box)" ]; }

# Expects exactly one error box after the step just done: clicks the OK button (at the bottom right) of the boxes until
# none is left (a click that comes before a box is ready for input is lost),
# then makes sure no other box follows within a second. Boxes are told apart by
# their window ids.
dismiss_box() {
  wait_until "the error box after $1" has_box
  if [ "${KEEP_WORK:-0}" = 1 ]; then
    sleep 0.5
    import -window root "$work/box-$boxes.png"
  fi
  local id seen=" " open
  for _ in $(seq 20); do
    open=$(of_type DIALOG)
    if [ -z "$open" ]; then
      sleep 1
      open=$(of_type DIALOG)
      [ -n "$open" ] || break
    fi
    for id in $open; do
      [[ "$seen" == *" $id "* ]] || seen+="$id "
    done
    id=${open%%$'\n'*}
    eval "$(xdotool getwindowgeometry --shell "$id")"
    xdotool mousemove --window "$id" $((WIDTH - 50)) $((HEIGHT - 23)) click 1
    for _ in $(seq 50); do
      [ "$(of_type DIALOG)" != "$open" ] && break
      sleep 0.1
    done
  done
  no_box || fail "the error box after $1 did not close"
  local count
  count=$(wc -w <<<"$seen")
  [ "$count" -eq 1 ] || fail "$count error boxes after $1, where one was due"
  echo "ok (${SECONDS} s): $count error box(es) after $1"
  boxes=$((boxes + count))
}

main_shown() {
  main=$(of_type NORMAL)
  main=${main%%$'\n'*}
  [ -n "$main" ]
}

# Positions in the full layout: the Source BPM field lies at (410, 21), 76 x 18,
# its spin buttons at its right end.
field() { xdotool windowfocus --sync "$main" mousemove --window "$main" 430 30 click 1; }
up_button() { xdotool mousemove --window "$main" 482 24 click 1; }

boxes=0
dismiss_box "reading DELAY=1e400"
wait_until "the main window" main_shown

# A box takes the focus from the window; the field that held it must not take
# that for leaving it, or its rewrite would fail again with a second box. So
# every step, with the focus in the field or not, has exactly one box.
field
xdotool key End $(printf 'BackSpace %.0s' $(seq 12)) plus Tab
dismiss_box "leaving the field with \"+\""
up_button
dismiss_box "a step by the up button on \"+\""
xdotool mousemove --window "$main" 430 30 click 4
dismiss_box "a step by the wheel on \"+\""
field
xdotool key Up
dismiss_box "a step by the Up key on \"+\""
field
xdotool key Return
dismiss_box "Enter on \"+\""

"$closer" "$main"
dismiss_box "closing with \"+\" in the field"
main_shown || fail "the window closed although its Source BPM field holds \"+\""

field
xdotool key End $(printf 'BackSpace %.0s' $(seq 12)) 1 0 0 Tab
chmod 444 "$settings"
"$closer" "$main"
dismiss_box "closing with a read-only settings file"
main_shown || fail "the window closed although its settings could not be written"
"$closer" "$main"
wait_until "the question box after a second close with a read-only settings file" has_box
question=$(box)
xdotool windowfocus --sync "$question" key Escape
wait_until "the question box to close at Esc" no_box
main_shown || fail "Esc in the question box closed the window"
echo "ok (${SECONDS} s): a second close asks; Esc keeps the window open"

chmod 644 "$settings"
"$closer" "$main"
status=0
wait "$app_pid" || status=$?
app_pid=
grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/program.log" &&
  fail "the program ended with a sanitizer report (status $status)"
[ "$status" -eq 0 ] || fail "the program ended with status $status"
grep -q $'SOURCE=100\r' "$settings" || fail "the settings were not written: $(cat "$settings")"
echo "passed: $boxes error boxes, a clean exit, the settings written"
