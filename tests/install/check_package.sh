#!/usr/bin/env bash
# Builds the Debian package from a built tree with the project's CPack settings
# and checks its control data and contents: the name, the program's version,
# the libraries dpkg-shlibdeps found, and the same files a staged install holds.
# Usage: check_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: check_package.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
packages=("$work"/pulsino_*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "no single pulsino_*.deb"
deb=${packages[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pulsino ] || fail "package name $(field Package)"
version=$(env -i "$build/app/pulsino" --version | head -n 1)
[ "Pulsino $(field Version)" = "$version" ] || fail "package version $(field Version), program: $version"
depends=$(field Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libpulse0; do
  [[ ", $depends," == *", $library "* ]] || fail "Depends lacks $library: $depends"
done
# The MIDI functions speak to JACK through its library (jackd2's or PipeWire's).
[[ ", $depends," == *", libjack-jackd2-0 "* || ", $depends," == *"libjack-0.125"* ]] ||
  fail "Depends lacks the JACK library: $depends"

contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort)
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
staged=$(cd "$work/stage" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$contents" = "$staged" ] || fail "package and staged install differ:
$(diff <(echo "$staged") <(echo "$contents") || true)"
echo "$(basename "$deb"): $(echo "$contents" | wc -l) files; Depends: $depends"
