#!/usr/bin/env bash
# Builds the presentation (a release build of the program and its manual page, in build-run)
# and starts it in this terminal; any arguments go to the program:
#   scripts/run.sh --serve 8080        (NINJA_JOBS=N: N compiles at once)
# build-run is its own folder: the test build (scripts/test.sh, build/) is another
# configuration, and sharing a folder would make each rebuild everything after the other.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=build-run
log=$dir/build.log
mkdir -p "$dir"
[ -f "$dir/lantern" ] || echo "Building $dir/lantern (the first time takes a few minutes)..." >&2
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLANTERN_TESTS=OFF &&
       ninja -C "$dir" ${NINJA_JOBS:+-j "$NINJA_JOBS"}; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
exec "$dir/lantern" "$@"
