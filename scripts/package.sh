#!/usr/bin/env bash
# Builds the Debian package of Pulsino from the release build and prints its path:
#   ./scripts/package.sh
#   sudo apt-get install ./build/package/pulsino_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build-release.sh"
# The package holds everything that installs, the icons included, not only the program.
cmake --build "$root/build/release"
out="$root/build/package"
rm -f "$out"/pulsino_*.deb
(cd "$root/build/release" && cpack -G DEB -B "$out")
ls "$out"/pulsino_*.deb
