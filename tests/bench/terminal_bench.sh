#!/usr/bin/env bash
# The terminal host's figures beside its yardsticks, measured side by side in one run: bytes
# and writes per frame on four terminal types, idle wakeups and processor time, key-to-update
# latency against dialog's menu, start-up and peak RSS against a bare ncursesw program painting
# the same title. Prints figures and ratios; there is nothing to pass or fail.
#
#   tests/bench/terminal_bench.sh [--before PROGRAM] [--runs N]
#
# --before measures an earlier build of build/lantern beside this one and compares every
# screen of the two as the terminal renders it. Builds in Release in build-release.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh
dir=${LANTERN_BENCH_BUILD:-build-release}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$dir" lantern lantern_terminal_bench lantern_bare_title lantern_write_log >/dev/null
exec "$dir/tests/bench/lantern_terminal_bench" --lantern "$dir/lantern" --bare "$dir/tests/bench/lantern_bare_title" \
  --write-log "$dir/tests/e2e/liblantern_write_log.so" "$@"
