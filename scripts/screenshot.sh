#!/usr/bin/env bash
# Runs the real program under Xvfb and captures its window.
#   scripts/screenshot.sh                 docs/screenshot.png: the full layout at 100 %
#   scripts/screenshot.sh [--compact] [--scale N] OUT.png
# --compact shows the measuring panel alone; --scale N sets QT_SCALE_FACTOR (2 for 200 %).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
more=1
scale=1
out="$root/docs/screenshot.png"
while [ $# -gt 0 ]; do
  case "$1" in
    --compact) more=0 ;;
    --scale) scale=$2; shift ;;
    -*) echo "usage: $0 [--compact] [--scale N] [OUT.png]" >&2; exit 2 ;;
    *) out=$(realpath -m "$1") ;;
  esac
  shift
done

"$root/scripts/build-release.sh" >/dev/null
build="$root/build/release"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The settings file lies beside the executable, so the program runs from a copy.
cp "$build/app/pulsino" "$work/pulsino"
printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\nMORE=%s\r\nFLOAT=0\r\n\r\n[VAL]\r\nDELAY=1.5\r\nSOURCE=120\r\nTARGET=100\r\n\r\n' \
  "$more" > "$work/pulsino.ini"

mkdir -m 700 "$work/runtime"
cat > "$work/capture.sh" <<SH
#!/usr/bin/env bash
set -euo pipefail
export QT_QPA_PLATFORM=xcb
export QT_SCALE_FACTOR=$scale
export XDG_RUNTIME_DIR="$work/runtime"
source "$root/scripts/x11/windows.sh"
"$work/pulsino" &
pid=\$!
id=\$(mapped_window Pulsino) || { echo "the window did not appear" >&2; kill \$pid; exit 1; }
sleep 0.5  # let the first paint finish
import -window "\$id" "$work/screenshot.png"
kill \$pid
wait \$pid 2>/dev/null || true
SH
chmod +x "$work/capture.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/capture.sh"
mkdir -p "$(dirname "$out")"
cp "$work/screenshot.png" "$out"
echo "wrote $out"
