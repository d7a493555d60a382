#!/usr/bin/env bash
# The whole test suite RUNS times (5 by default) with stress-ng keeping every processor busy
# beside it: no test may depend on an idle machine.
#   scripts/stress-test.sh [RUNS]
# Prints each run's failures and the count of them all; fails if there was any.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
scripts/test.sh --build-only >/dev/null
logs=build/stress-logs
rm -rf "$logs"
mkdir -p "$logs"

cpus=$(nproc)
stress-ng --cpu "$cpus" --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null || true' EXIT
echo "stress-ng --cpu $cpus beside $runs runs of the suite (ctest -j $cpus)"

failures=0
failed_runs=0
for ((run = 1; run <= runs; ++run)); do
  log=$logs/run-$run.log
  start=$SECONDS
  status=0
  ctest --test-dir build --no-tests=error --output-on-failure -j "$cpus" --timeout 900 </dev/null >"$log" 2>&1 ||
    status=$?
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log")
  failed=$(sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$log" | grep -c ' - ' || true)
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi  # ctest itself failed
  echo "run $run: ${total:-?} tests, $failed failed, $((SECONDS - start)) s"
  sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$log" | grep ' - ' || true
  failures=$((failures + failed))
  [ "$failed" -eq 0 ] || failed_runs=$((failed_runs + 1))
done
echo "$failures failures in $runs runs ($failed_runs runs with a failure); logs in $logs"
[ "$failures" -eq 0 ]
