#!/usr/bin/env bash
# The figures of lantern --serve, measured here and now: key latency through a WebSocket and
# through a real browser against the same program on a local pty, side by side in one run;
# 100 sessions at once (memory in the server and in the programs, latency under load); and the
# wake-ups of 100 idle sessions at the menu.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build lantern serve_local_latency lantern_npm
export LANTERN_BINARY=build/lantern
export LANTERN_LOCAL_LATENCY=build/tests/serve/serve_local_latency
export NODE_PATH=build/serve/npm/node_modules
node tests/serve/figures.js "${1:-100}"
node --test --test-reporter=spec tests/serve/load.test.js 2>&1 | grep -v '^\s*$'
node tests/serve/idle_sessions.js "${2:-100}" 10
