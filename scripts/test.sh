#!/usr/bin/env bash
# Builds everything with the tests (in build) and runs the whole test suite; it fails when no
# test ran. LANTERN_SANITIZE=1 builds with the address and undefined-behaviour sanitizers in
# build-sanitize instead. --build-only stops after the build; NINJA_JOBS=N compiles N at once.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${LANTERN_SANITIZE:-0}" = 1 ]; then
  dir=build-sanitize
  flags=(-DCMAKE_BUILD_TYPE=Debug -DLANTERN_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++)
fi
# The tests are asked for every time: a folder configured without them must not pass as tested.
cmake -S . -B "$dir" -G Ninja "${flags[@]}" -DLANTERN_TESTS=ON >/dev/null
ninja -C "$dir" ${NINJA_JOBS:+-j "$NINJA_JOBS"}
[ "${1:-}" = --build-only ] && exit 0
ctest --test-dir "$dir" --no-tests=error --output-on-failure -j "$(nproc)" </dev/null
