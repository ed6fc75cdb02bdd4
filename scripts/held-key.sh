#!/usr/bin/env bash
# Holds the Up key in Source BPM of the real program and counts the steps, as a
# user would: under Xvfb, Pulsino runs from a copy with the full layout; a
# small XTest client clicks the field's select-all strip, types 100, holds Up
# for the given time, lets it go and closes the window, which writes SOURCE
# into pulsino.ini beside the copy. Steps = SOURCE - 100.
# The spin buttons' own repeat alone gives 1 + one step every 20 ms from 400 ms
# after the press: 81 for a 2 s hold. With X's key repeat on (its default) each
# repeat of the key steps once more, so the count must never fall below that.
# The 81st step of an exact 2000 ms hold falls on the release itself, so the
# hold lasts 2010 ms to keep the count off that tie.
# Runs each mode (key repeat on, then off) `runs` times and prints the counts;
# fails when a run with key repeat on stepped fewer times than that.
# Usage: scripts/held-key.sh [runs] [hold-ms]   (defaults: 10 runs, 2010 ms)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
hold=${2:-2010}
"$root/scripts/build-release.sh" >/dev/null
build="$root/build/release"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"

cat > "$work/hold.c" <<'C'
/* hold <window> <x> <y> <text> <hold-ms> <on|off>: sets X's key repeat, clicks
   the window at x, y, types the text, holds Up for hold-ms and closes the
   window through WM_DELETE_WINDOW. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "close_window.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void pause_ms(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

static void key(Display* d, KeySym sym, Bool down)
{
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down, CurrentTime);
    XSync(d, False);
}

int main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: hold window x y text hold-ms on|off\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    Window w = (Window)strtoul(argv[1], NULL, 0);
    XKeyboardControl control;
    control.auto_repeat_mode = strcmp(argv[6], "on") == 0 ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl(d, KBAutoRepeatMode, &control);

    int rx, ry;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), atoi(argv[2]), atoi(argv[3]), &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    pause_ms(300);
    for (const char* c = argv[4]; *c; ++c) {
        key(d, (KeySym)*c, True);
        key(d, (KeySym)*c, False);
        pause_ms(30);
    }
    pause_ms(300);

    key(d, XK_Up, True);
    pause_ms(atol(argv[5]));
    key(d, XK_Up, False);
    pause_ms(500);

    close_window(d, w);
    XCloseDisplay(d);
    return 0;
}
C
cc -O2 -I"$root/scripts/x11" "$work/hold.c" -o "$work/hold" -lXtst -lX11

cat > "$work/runs.sh" <<SH
#!/usr/bin/env bash
set -euo pipefail
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
source "$root/scripts/x11/windows.sh"
# The field's select-all strip: Source BPM's client x 1 in the full layout at 0, 0.
x=\$((340 + 70 + 2)); y=\$((4 + 17 + 9))
for mode in on off; do
  counts=()
  for _ in \$(seq $runs); do
    dir=\$(mktemp -d -p "$work")
    cp "$build/app/pulsino" "\$dir/pulsino"
    printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\nMORE=1\r\nFLOAT=0\r\n\r\n[VAL]\r\nDELAY=1\r\nSOURCE=120\r\nTARGET=120\r\n\r\n' \
      > "\$dir/pulsino.ini"
    "\$dir/pulsino" 2> "\$dir/stderr" &
    pid=\$!
    id=\$(mapped_window Pulsino) ||
      { echo "the window did not appear" >&2; cat "\$dir/stderr" >&2; kill \$pid; exit 1; }
    sleep 0.5
    "$work/hold" "\$id" "\$x" "\$y" 100 $hold \$mode
    for _ in \$(seq 50); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 \$pid 2>/dev/null; then kill \$pid; echo "the window did not close" >&2; exit 1; fi
    source=\$(tr -d '\r' < "\$dir/pulsino.ini" | sed -n 's/^SOURCE=//p')
    counts+=(\$(awk -v s="\$source" 'BEGIN { printf "%g", s - 100 }'))
  done
  echo "key repeat \$mode, held $hold ms: steps \${counts[*]}"
  if [ \$mode = on ]; then
    least=\$((1 + ($hold - 400) / 20))
    for c in "\${counts[@]}"; do
      [ "\$c" -ge "\$least" ] || { echo "fewer than \$least steps with key repeat on" >&2; failed=1; }
    done
  fi
done
exit \${failed:-0}
SH
chmod +x "$work/runs.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/runs.sh"
