#!/usr/bin/env bash
# Checks the rooms' include directions: every quoted include of a source folder
# must name a header of its own folder or of a folder it may include (README,
# Layout), and the folders' includes must form no circle.
# Usage: check_layers.sh SOURCE_ROOT
set -euo pipefail
cd "${1:?usage: check_layers.sh SOURCE_ROOT}"

# The rooms from the bottom up, and what each may include besides itself.
declare -A may=(
  [support]=""
  [tempo]="support"
  [settings]="support"
  [editors]="support tempo settings"
  [outputs]="support tempo"   # and other outputs
  [rig]="support tempo settings outputs"
  [window]="support tempo settings editors rig"   # a view: the outputs only through the rig
  [app]="support tempo settings editors outputs rig window"
)
room() { # the room of a source folder: outputs/jack -> outputs
  case $1 in outputs/*) echo outputs ;; *) echo "$1" ;; esac
}

# Where each header lives.
declare -A home=()
while IFS= read -r header; do
  home[$(basename "$header")]=$(dirname "$header")
done < <(find support tempo settings editors outputs rig window app -name '*.h' | sort)

status=0
edges=()
for folder in support tempo settings editors outputs/* rig window app; do
  [ -d "$folder" ] || continue
  own=$(room "$folder")
  while IFS=: read -r file line included; do
    target=${home[$included]:-}
    [ -n "$target" ] || continue # a generated header or one of the build's
    [ "$target" = "$folder" ] && continue
    edges+=("$folder $target")
    other=$(room "$target")
    if [ "$other" = outputs ] && [ "$own" = outputs ]; then
      continue
    fi
    if [[ " ${may[$own]} " != *" $other "* ]]; then
      echo "$file:$line includes $included from $target, which $folder may not include" >&2
      status=1
    fi
  done < <(grep -n -o -E '^#include "[^"]+"' "$folder"/*.h "$folder"/*.cpp 2>/dev/null |
           sed -E 's/#include "([^"]+)"/\1/' | sed -E 's#:([^:]*/)?([^/:]+)$#:\2#')
done

# The window is a view: the sound and sync libraries stay behind the outputs.
if grep -n -E '^#include <(jack|pulse|ableton)/' window/*.h window/*.cpp rig/*.h rig/*.cpp 2>/dev/null >&2; then
  echo "the window or the rig includes a sound or sync library's header (above); only outputs/ may" >&2
  status=1
fi

# No circles between folders, the outputs' among themselves included.
if [ ${#edges[@]} -gt 0 ] && ! printf '%s\n' "${edges[@]}" | sort -u | tsort >/dev/null 2>&1; then
  echo "the folders' includes form a circle:" >&2
  printf '%s\n' "${edges[@]}" | sort -u | tsort 2>&1 >/dev/null | sed 's/^/  /' >&2
  status=1
fi
[ $status -eq 0 ] && echo "layers: every include points down; no circles"
exit $status
