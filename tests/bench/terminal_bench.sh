#!/usr/bin/env bash
# The terminal host's figures beside its yardsticks, measured side by side in one run and printed
# as one table with their ratios: the walk of 14 Downs on four terminal types against the byte
# floor of the same frames, idle wake-ups at the menu, in the form and on a help page beside
# dialog's, Down latency walking all 14 topics key by key with dialog --menu, the instructions
# one digit in the calculator costs (callgrind), and exec to the complete title and peak RSS
# against the smallest ncursesw program painting the same title. Nothing passes or fails.
#
#   tests/bench/terminal_bench.sh [--before PROGRAM] [--runs N] [--rounds N] [--idle-seconds N]
#                                 [--only wire|screens|idle|latency|digit|start]
#
# --before measures an earlier build of build/lantern beside this one and compares every
# screen of the two as the terminal renders it. Builds in Release in build-release. The
# --serve rows come from scripts/serve-figures.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh
dir=${LANTERN_BENCH_BUILD:-build-release}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$dir" lantern lantern_terminal_bench lantern_bare_title lantern_write_log >/dev/null
exec "$dir/tests/bench/lantern_terminal_bench" --lantern "$dir/lantern" --bare "$dir/tests/bench/lantern_bare_title" \
  --write-log "$dir/tests/e2e/liblantern_write_log.so" "$@"
