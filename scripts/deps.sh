#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# As root it installs them; otherwise it prints the one apt-get line to run and stops.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libncurses-dev libgtest-dev libgmock-dev
          libbenchmark-dev libvterm-dev ncurses-base ncurses-term
          dialog valgrind)  # tests/bench/terminal_bench.sh: the latency yardstick, the instruction count
# The export: PNG, the console font its pictures are drawn with, the HTML reader of its tests,
# and the browser its pages are checked in.
packages+=(libpng-dev zlib1g-dev console-data libxml2-dev chromium fonts-dejavu-core)
# --what-if's JSON read back in its tests; the .deb's dependencies, and the manual page found
# once it is installed.
packages+=(nlohmann-json3-dev dpkg-dev file man-db)
# systemd-analyze, which checks the unit that runs the program at a booth.
packages+=(systemd)
# lantern --serve: Boost.Beast, the screen font it embeds, and Chromium for the browser test;
# libseccomp for the system-call filter of its sessions.
packages+=(libboost-dev libseccomp-dev)
# The reverse proxy in front of two servers, in tests/serve/nginx.test.js, with its certificate
# made by openssl.
packages+=(nginx openssl)
# The server's calls traced against its service's system-call filter (tests/serve/service.test.js).
packages+=(strace)
# The package's check against Debian's policy (tests/install), and the load beside the suite
# of scripts/stress-test.sh.
packages+=(lintian stress-ng)
# The export's PDF handout (libharu, loaded when the handout is made) and the tools its tests
# read it back with; asciinema reads back every recording the program writes.
packages+=(libhpdf-dev poppler-utils asciinema)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js with npm runs the browser test's DevTools client; a Node.js from elsewhere that
# brings its own npm counts (Debian's npm would conflict with it).
command -v npm >/dev/null || missing+=(nodejs npm)
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
