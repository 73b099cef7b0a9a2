#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) into build-fuzz/ and runs each of them for
# BUDGET_SECONDS, all at once. KORVANE_WERROR=ON makes compiler warnings
# errors (./test sets it). Prints the executions and the findings of each
# target; exits non-zero when a target found something.
#
#   fuzz/run-fuzz.sh BUDGET_SECONDS [TARGET...]
#
# The seeds are fuzz/corpus/<target>/; what a run learns stays in
# build-fuzz/corpus/<target>/ for the next run. Findings of a run (crash-*,
# leak-*, timeout-*, oom-*) land in build-fuzz/findings/<target>/; replay one with
#   build-fuzz/fuzz/<target> build-fuzz/findings/<target>/<file>
set -euo pipefail
cd "$(dirname "$0")/.."

budget=${1:-}
if ! [[ "$budget" =~ ^[0-9]+$ ]] || [ "$budget" -lt 1 ]; then
  echo "usage: $0 BUDGET_SECONDS [TARGET...]" >&2
  exit 2
fi
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_link fuzz_dle fuzz_convert)

build=build-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_FUZZ=ON \
  -DKORVANE_WERROR="${KORVANE_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

# A smaller quarantine than the default 256 MiB keeps a long run far from
# the RSS limit; use-after-free within the last 64 MiB of frees is still caught.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
for t in "${targets[@]}"; do
  rm -rf "$build/findings/$t"
  mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs"
  # -timeout: one input that takes longer than 10 s counts as a hang.
  "$build/fuzz/$t" -max_total_time="$budget" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "fuzz/corpus/$t" \
    >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
done

printf '%-14s %12s %10s %8s %9s\n' target executions "exec/s" corpus findings
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$build/corpus/$t" -type f | wc -l)
  findings=$(find "$build/findings/$t" -type f | wc -l)
  printf '%-14s %12s %10s %8s %9s\n' "$t" "${runs:-?}" "${speed:-?}" "$corpus" "$findings"
  if [ "$findings" -gt 0 ] || [ -z "$runs" ]; then
    status=1
    grep -m5 -E 'ERROR|fuzz_[a-z]+:|SUMMARY' "$log" | sed 's/^/    /' || true
    find "$build/findings/$t" -type f | sed "s|^|    replay: $build/fuzz/$t |"
  fi
done
exit $status
