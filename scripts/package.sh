#!/usr/bin/env bash
# Builds the Debian package of Pulsino (Release) and prints its path:
#   ./scripts/package.sh
#   sudo apt-get install ./build/package/pulsino_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build/package"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPULSINO_TESTS=OFF -DPULSINO_BENCH=OFF
cmake --build "$build"
rm -f "$build"/pulsino_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/pulsino_*.deb
