#!/usr/bin/env bash
# Takes screenshots of the real program under Xvfb (scripts/screenshot.sh, full
# layout): with the default palette, and under a dark desktop theme (Qt's GTK
# platform theme with Adwaita:dark); prints the colour and contrast ratio of
# every caption, label, value, button and note picture on both, then checks
# that the note pictures at 200 % and 300 % are drawn at the screen's
# resolution, not enlarged from 100 %.
#   scripts/contrast.sh [OUT_DIR]
# The screenshots stay in OUT_DIR (build/contrast by default), out of git.
# Exit status 1 when a dark item misses its mark (4.5:1 for text, 3:1 for
# pictures), a light one is not in its described colour or differs from
# docs/screenshot.png, or a scaled picture is an enlarged one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/contrast}")
mkdir -p "$out"

helper="$out/contrast_table"
# shellcheck disable=SC2046 # pkg-config's flags are words
g++ -std=c++20 -O1 -fPIC "$root/scripts/contrast/contrast_table.cpp" -o "$helper" $(pkg-config --cflags --libs Qt6Gui)

plain() { env -u QT_QPA_PLATFORMTHEME -u GTK_THEME "$@"; }
dark() { env QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark "$@"; }

plain "$root/scripts/screenshot.sh" "$out/light.png" >/dev/null
dark "$root/scripts/screenshot.sh" "$out/dark.png" >/dev/null
for scale in 1.5 2 3; do
  plain "$root/scripts/screenshot.sh" --scale "$scale" "$out/light-${scale}x.png" >/dev/null
done
dark "$root/scripts/screenshot.sh" --scale 2 "$out/dark-2x.png" >/dev/null

status=0
echo "Contrast on the default palette (light) and under Adwaita:dark:"
QT_QPA_PLATFORM=offscreen "$helper" table "$out/light.png" "$out/dark.png" "$root/docs/screenshot.png" || status=1
for scale in 2 3; do
  echo
  echo "Note pictures at ${scale}x (default palette):"
  QT_QPA_PLATFORM=offscreen "$helper" scale "$out/light.png" "$out/light-${scale}x.png" "$scale" || status=1
done
echo
echo "Note pictures at 2x (Adwaita:dark):"
QT_QPA_PLATFORM=offscreen "$helper" scale "$out/dark.png" "$out/dark-2x.png" 2 || status=1
echo
echo "Screenshots in $out (light-1.5x.png to look at by eye)"
exit $status
