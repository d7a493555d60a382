#!/usr/bin/env bash
# The figures of presenting over a call (followers, resume), measured here and now on the
# loopback, each beside its goal: scripts/follow-figures.sh [KEYS] [OFFLINE_SECONDS]. The
# resume waits OFFLINE_SECONDS (300 by default) with its connection gone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build lantern lantern_npm
export LANTERN_BINARY=build/lantern
export NODE_PATH=build/serve/npm/node_modules
node tests/serve/follow_figures.js "${1:-100}" "${2:-300}"
