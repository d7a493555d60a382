#!/usr/bin/env bash
# Builds the presentation and starts it in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLANTERN_TESTS=OFF >/dev/null
ninja -C build lantern >/dev/null
exec build/lantern "$@"
