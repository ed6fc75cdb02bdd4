#!/usr/bin/env bash
# Builds Pulsino (installing what it needs) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build-release.sh"
exec "$root/build/release/app/pulsino" "$@"
