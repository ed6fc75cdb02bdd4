#!/usr/bin/env bash
# Makes docs/screenshot.png: runs the real program under Xvfb with a settings
# file that asks for the full layout, and captures its window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build-release.sh" >/dev/null
build="$root/build/release"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The settings file lies beside the executable, so the program runs from a copy.
cp "$build/app/pulsino" "$work/pulsino"
printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\nMORE=1\r\nFLOAT=0\r\n\r\n[VAL]\r\nDELAY=1.5\r\nSOURCE=120\r\nTARGET=100\r\n\r\n' \
  > "$work/pulsino.ini"

mkdir -m 700 "$work/runtime"
cat > "$work/capture.sh" <<SH
#!/usr/bin/env bash
set -euo pipefail
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
"$work/pulsino" &
pid=\$!
id=
for _ in \$(seq 100); do
  # Qt also makes an unmapped leader window of the same name: take the mapped one.
  for candidate in \$(xwininfo -root -tree | awk '/"Pulsino": / { print \$1 }'); do
    if xwininfo -id "\$candidate" | grep -q 'Map State: IsViewable'; then id=\$candidate; break; fi
  done
  [ -n "\$id" ] && break
  sleep 0.1
done
[ -n "\$id" ] || { echo "the window did not appear" >&2; kill \$pid; exit 1; }
sleep 0.5  # let the first paint finish
import -window "\$id" "$work/screenshot.png"
kill \$pid
wait \$pid 2>/dev/null || true
SH
chmod +x "$work/capture.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/capture.sh"
mkdir -p "$root/docs"
cp "$work/screenshot.png" "$root/docs/screenshot.png"
echo "wrote docs/screenshot.png"
