#!/usr/bin/env bash
# Soak run (long; not part of CI): the program under the address, leak and undefined-behaviour
# sanitizers, built optimised in build-soak.
#   1. SOAK_KEYS random keys (default 10^7) through the presentation headless, checked after
#      every key as the fuzz target checks them, in SOAK_JOBS runs at once (default 4);
#   2. the real program on a pty under a terminal emulator: 1000 resizes from 1 x 1 to
#      300 x 100 while moving about, a 1 MB burst of input, a storm of SIGWINCH, SIGTSTP and
#      SIGCONT cycles (as a job of its own, the terminal given back at every stop), each ending
#      on the frame of a quiet run with the terminal restored;
#      and the pty closed while the program runs, which must end it at once;
#   3. the presentation at a booth (--kiosk --tour) for SOAK_KIOSK_HOURS simulated hours
#      (default 8) headless, in SOAK_JOBS runs of their own seeds: tours, random visitors,
#      countdowns, fresh starts and calculations, the screen always one the tour or a visitor
#      reaches, the memory from the first hour on within 1 MB;
#   4. no sanitizer report of any kind, leaks included.
set -euo pipefail
cd "$(dirname "$0")/.."
keys=${SOAK_KEYS:-10000000}
kiosk_hours=${SOAK_KIOSK_HOURS:-8}
jobs=${SOAK_JOBS:-4}

scripts/deps.sh
dir=build-soak
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANTERN_SANITIZE=ON \
      -DCMAKE_CXX_COMPILER=clang++ -DLANTERN_BENCHMARKS=OFF >/dev/null
ninja -C "$dir" ${NINJA_JOBS:+-j "$NINJA_JOBS"} lantern soak_presentation soak_terminal soak_kiosk >/dev/null

logs="$PWD/$dir/soak-logs"
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1"
export UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1"
failed=0

echo "== $keys random keys headless, in $jobs runs"
start=$SECONDS
pids=()
for ((j = 1; j <= jobs; ++j)); do
  "$dir/tests/fuzz/soak_presentation" $((keys / jobs)) "$j" >"$logs/headless-$j.txt" 2>&1 &
  pids+=($!)
done
for ((j = 1; j <= jobs; ++j)); do
  if ! wait "${pids[$((j - 1))]}"; then
    echo "run $j FAILED:" >&2
    tail -3 "$logs/headless-$j.txt" >&2
    failed=1
  fi
done
cat "$logs"/headless-*.txt | awk -v s=$((SECONDS - start)) '
  /^keys/ { gsub(",", ""); k += $2; c += $4; m += $7; b += $9 }
  END { printf "keys %d, checks %d (in the main menu %d), boots %d, %d s\n", k, c, m, b, s }'

echo "== the program on a pty"
"$dir/tests/soak/soak_terminal" "$dir/lantern" 1000 1048576 10000 100 || failed=1

echo "== $kiosk_hours simulated hours at a booth, in $jobs runs"
for ((j = 1; j <= jobs; ++j)); do
  if ! "$dir/tests/soak/soak_kiosk" "$kiosk_hours" "$j" >"$logs/kiosk-$j.txt" 2>&1; then
    echo "run $j FAILED:" >&2
    tail -5 "$logs/kiosk-$j.txt" >&2
    failed=1
  fi
  cat "$logs/kiosk-$j.txt"
done

echo "== sanitizer reports"
if compgen -G "$logs/asan*" >/dev/null || compgen -G "$logs/ubsan*" >/dev/null; then
  ls "$logs"/asan* "$logs"/ubsan* 2>/dev/null >&2
  head -20 "$logs"/asan* "$logs"/ubsan* 2>/dev/null >&2 || true
  failed=1
else
  echo "none"
fi
exit $failed
