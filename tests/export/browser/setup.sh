#!/usr/bin/env bash
# Installs the browser test's pinned DevTools client (package-lock.json) into a folder of the
# build: setup.sh DIR. Install scripts are not run, and no browser is downloaded: the test
# drives Debian's chromium.
set -euo pipefail
src="$(cd "$(dirname "$0")" && pwd)"
dest="$1"
if ! command -v npm >/dev/null; then
  echo "npm is missing (scripts/deps.sh installs it)" >&2
  exit 1
fi
mkdir -p "$dest"
if [ -f "$dest/node_modules/puppeteer-core/package.json" ] && cmp -s "$src/package-lock.json" "$dest/package-lock.json"; then
  exit 0
fi
cp "$src/package.json" "$src/package-lock.json" "$dest/"
cd "$dest"
npm ci --ignore-scripts --no-audit --no-fund --loglevel=error </dev/null
