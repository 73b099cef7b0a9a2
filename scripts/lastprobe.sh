#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The suite under load: runs the whole CTest suite of a build folder ROUNDS
# times in a row with ctest -j$(nproc) while a CPU hog keeps every core busy
# (stress-ng --cpu $(nproc)), then once pinned to two cores
# (taskset -c 0,1, ctest -j2) with the hog on those two. Prints each round's
# outcome and the failed tests, and exits 1 when any round failed.
#
#   scripts/lastprobe.sh [BUILD [ROUNDS]]     default: build 5
#
# The build folder must be built already (./test or cmake --build BUILD).
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
korvane_ensure_packages $KORVANE_LAST_PACKAGES
build=${1:-build}
rounds=${2:-5}
[ -f "$build/CTestTestfile.cmake" ] || { echo "no CTest suite in $build: build it first" >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen
n=$(nproc)
log=$(mktemp -d "${TMPDIR:-/tmp}/korvane-lastprobe.XXXXXX")
hog=
stop_hog() { [ -z "$hog" ] || { kill "$hog" 2>/dev/null; wait "$hog" 2>/dev/null; hog=; }; }
trap stop_hog EXIT
trap 'exit 130' INT TERM

failed=0
runde() { # name, pin (or empty), jobs, hog CPUs
  local name=$1 pin=$2 jobs=$3 cpus=$4
  if [ -n "$pin" ]; then
    taskset -c "$pin" stress-ng --cpu "$cpus" --quiet --timeout 0 &
  else
    stress-ng --cpu "$cpus" --quiet --timeout 0 &
  fi
  hog=$!
  local start=$SECONDS status=0
  if [ -n "$pin" ]; then
    taskset -c "$pin" ctest --test-dir "$build" -j"$jobs" --output-on-failure >"$log/$name.log" 2>&1 || status=1
  else
    ctest --test-dir "$build" -j"$jobs" --output-on-failure >"$log/$name.log" 2>&1 || status=1
  fi
  stop_hog
  local summary
  summary=$(grep -E "tests passed|tests failed" "$log/$name.log" | tail -1)
  printf '%-8s %4ss  load %s  %s\n' "$name" $((SECONDS - start)) "$(cut -d' ' -f1 /proc/loadavg)" "$summary"
  if [ $status -ne 0 ]; then
    failed=$((failed + 1))
    sed -n '/The following tests FAILED/,$p' "$log/$name.log" | grep -E '^\s+[0-9]+ - ' || true
  fi
}

echo "suite of $build on $(git rev-parse --short HEAD 2>/dev/null || echo '?'): $rounds rounds on $n cores with stress-ng --cpu $n, then one on cores 0,1"
for i in $(seq "$rounds"); do
  runde "runde$i" "" "$n" "$n"
done
runde "2kerne" "0,1" 2 2
echo "rounds failed: $failed of $((rounds + 1)); logs in $log"
[ $failed -eq 0 ]
