#!/usr/bin/env bash
# Configures one of the test builds in build/<name>, so that every script that
# uses a build configures it alike:
#   test      the whole project with g++, warnings are errors;
#   sanitize  the whole project with clang under AddressSanitizer and
#             UndefinedBehaviorSanitizer (leak detection on when run);
#   fuzz      the Qt-free core alone with clang under both sanitizers (it must
#             build without Qt), and the libFuzzer targets with the core
#             libraries instrumented for them; the core's tests run in the
#             other two builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?usage: configure.sh test|sanitize|fuzz}

case "$name" in
  test)
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DPULSINO_CORE_ONLY=OFF
             -DPULSINO_SANITIZE=OFF -DPULSINO_FUZZ=OFF -DPULSINO_TESTS=ON -DPULSINO_BENCH=ON
             -DPULSINO_WERROR=ON) ;;
  sanitize)
    options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DPULSINO_CORE_ONLY=OFF
             -DPULSINO_SANITIZE=ON -DPULSINO_FUZZ=OFF -DPULSINO_TESTS=ON -DPULSINO_BENCH=OFF
             -DPULSINO_WERROR=ON) ;;
  fuzz)
    options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DPULSINO_CORE_ONLY=ON
             -DPULSINO_SANITIZE=ON -DPULSINO_FUZZ=ON -DPULSINO_TESTS=OFF -DPULSINO_BENCH=OFF
             -DPULSINO_WERROR=ON) ;;
  *)
    echo "configure.sh: unknown build '$name'" >&2
    exit 2 ;;
esac
# ccache, where installed, shares compiled objects between builds of the same
# sources in other folders (git worktrees): paths are taken relative to the tree.
if command -v ccache >/dev/null; then
  options+=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;ccache")
else
  options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=)
fi
# Every option is named, so that a build folder left from another setup is set
# up as this one wants and not as its cache remembers.
cmake -S "$root" -B "$root/build/$name" -G Ninja "${options[@]}"
