#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# As root it installs them; otherwise it prints the one apt-get line to run and stops.
set -euo pipefail

packages=(cmake ninja-build g++ clang pkg-config libncurses-dev libgtest-dev libgmock-dev
          libbenchmark-dev libvterm-dev ncurses-base ncurses-term)
# lantern --serve: Boost.Beast, the screen font it embeds, and Chromium for the browser test.
packages+=(libboost-dev fonts-dejavu-core chromium)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node and npm install the page's terminal emulator; Debian's serve where none is installed.
if ! command -v npm >/dev/null 2>&1; then
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  missing+=(npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
