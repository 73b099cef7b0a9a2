#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The exposure systemd-analyze gives a unit, offline (no running systemd
# needed), printed as a figure and checked against a threshold.
#   pruefe-sicherheit.sh UNIT MAX
# Exit status 0: at most MAX; 1: above it (its findings are printed);
# 77: systemd-analyze is not installed (CTest: skipped).
set -u
unit=$1 max=$2
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze not installed"; exit 77; }
out=$(SYSTEMD_LOG_LEVEL=err systemd-analyze security --offline=true --no-pager "$unit" 2>&1)
figure=$(printf '%s\n' "$out" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
if [ -z "$figure" ]; then
  printf '%s\n' "$out"
  echo "$(basename "$unit"): no exposure level"
  exit 1
fi
echo "$(basename "$unit"): exposure $figure (at most $max): systemd-analyze security --offline=true $unit"
if awk -v a="$figure" -v b="$max" 'BEGIN { exit !(a + 0 > b + 0) }'; then
  printf '%s\n' "$out" | grep '✗'
  exit 1
fi
exit 0
