#!/usr/bin/env bash
# Installs a built tree into a staging folder as a package would (prefix /usr)
# and checks what a desktop needs of it: the program, the desktop entry, the
# icon at every size of the hicolor theme and as SVG, the AppStream metainfo,
# the modules (click, JACK, Link), and nothing else. The entry and the metainfo go through
# their validators (offline). Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: check_install.sh BUILD_DIR}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
share="$stage/usr/share"

[ -x "$stage/usr/bin/pulsino" ] || fail "no usr/bin/pulsino"
entries=("$share"/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] && [ -f "${entries[0]}" ] || fail "not exactly one desktop entry"
id=$(basename "${entries[0]}" .desktop)
[[ $id =~ ^[a-z][a-z0-9]*(\.[A-Za-z][A-Za-z0-9]*){2,}$ ]] || fail "'$id' is not a reverse-DNS name"
version=$(env -i "$stage/usr/bin/pulsino" --version)
grep -qx "License GPL-3.0-or-later: .*" <<<"$version" || fail "--version names no licence: '$version'"
version=${version%%$'\n'*}
[[ $version =~ ^Pulsino\ ([0-9.]+)$ ]] || fail "--version says '$version'"
version=${BASH_REMATCH[1]}

entry="${entries[0]}"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
grep -qx "Exec=pulsino" "$entry" || fail "the entry does not start pulsino"
grep -qx "Icon=$id" "$entry" || fail "the entry does not name the icon $id"
grep -qx "Categories=AudioVideo;Audio;Music;" "$entry" || fail "the entry's categories"
grep -q "^Comment=." "$entry" || fail "the entry has no comment"

expected=(
  "usr/bin/pulsino"
  "usr/share/doc/pulsino/copyright"
  "usr/share/applications/$id.desktop"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
  "usr/share/metainfo/$id.metainfo.xml"
)
# The click's, JACK's and Link's modules, in the library folder that the program looks in.
for name in pulsino-click.so pulsino-jack.so pulsino-link.so; do
  modules=("$stage"/usr/lib/pulsino/$name "$stage"/usr/lib/*/pulsino/$name)
  module=
  for m in "${modules[@]}"; do [ -f "$m" ] && module=${m#"$stage/"}; done
  [ -n "$module" ] || fail "no usr/lib/.../pulsino/$name"
  expected+=("$module")
done
for size in 16 22 24 32 48 64 128 256; do
  icon="usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  expected+=("$icon")
  [ -f "$stage/$icon" ] || fail "no $icon"
  [ "$(identify -format '%wx%h' "$stage/$icon")" = "${size}x${size}" ] || fail "$icon is not ${size}x${size}"
done
grep -q "<svg" "$share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is no SVG"

metainfo="$share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
grep -q "<screenshot type=\"default\">" "$metainfo" || fail "the metainfo has no screenshot"
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "the metainfo's licence"

copyright="$share/doc/pulsino/copyright"
head -n 1 "$copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "the copyright file is not in Debian's format"
grep -qx "License: GPL-3.0-or-later" "$copyright" || fail "the copyright file names no GPL-3.0-or-later"

installed=$(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$installed" = "$wanted" ] || fail "installed files differ:
$(diff <(echo "$wanted") <(echo "$installed") || true)"
echo "staged install of $id $version: $(echo "$installed" | wc -l) files, entry and metainfo valid"
