#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) in
# build-fuzz and runs each for SECONDS seconds, one after another:
#   scripts/fuzz.sh SECONDS [TARGET...]      targets: screen_text key_decoder presentation serve_request
#                                            side_channel
# Each target starts from its seed corpus in tests/fuzz/corpus/<target> and keeps what it finds
# in build-fuzz/corpus/<target>; a crash or a broken invariant leaves its input in
# build-fuzz/artifacts and makes the script fail. FUZZ_JOBS=N runs N targets at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(screen_text key_decoder presentation serve_request side_channel)
jobs=${FUZZ_JOBS:-1}

scripts/deps.sh
dir=build-fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DLANTERN_FUZZ=ON -DLANTERN_TESTS=OFF -DLANTERN_BENCHMARKS=OFF >/dev/null
ninja -C "$dir" ${NINJA_JOBS:+-j "$NINJA_JOBS"} $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

declare -A max_len=([screen_text]=16384 [key_decoder]=1024 [presentation]=4096 [serve_request]=16384 [side_channel]=4096)
run_one() {
  local t=$1
  local corpus="$dir/corpus/$t" log="$dir/logs/$t.log"
  mkdir -p "$corpus" "$dir/artifacts" "$dir/logs"
  local dict=()
  [ -f "tests/fuzz/$t.dict" ] && dict=(-dict="tests/fuzz/$t.dict")
  local status=0
  "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=20 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t-" "${dict[@]}" \
      "$corpus" "tests/fuzz/corpus/$t" >"$log" 2>&1 </dev/null || status=$?
  local runs cov ft
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo '?')
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo '?')
  if [ "$status" -eq 0 ]; then
    echo "$t: ${seconds} s, $runs executions, coverage $cov edges, $ft features, corpus $(ls "$corpus" | wc -l) files: clean"
  else
    echo "$t: FAILED after $runs executions (exit $status); see $log" >&2
    grep -m1 -E 'invariant broken|ERROR: (Address|Leak|libFuzzer)|runtime error' "$log" >&2 || tail -5 "$log" >&2
    return 1
  fi
}

failed=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
