#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a systemd unit with `systemd-analyze verify`, offline (no running
# systemd needed). The unit's ExecStart must be EXPECTED; the copy that is
# verified runs BINARY instead, so that the check does not depend on the
# program being installed. Any line systemd-analyze says about the unit
# (an unknown key, a bad value) fails the check, not only its exit status.
#   pruefe-unit.sh UNIT EXPECTED BINARY
# Exit status 77: systemd-analyze is not installed (CTest: skipped).
set -u
unit=$1 expected=$2 binary=$3
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze not installed"; exit 77; }
name=$(basename "$unit")
grep -qx "ExecStart=$expected" "$unit" || { echo "$name: ExecStart is not $expected"; exit 1; }
[ -x "$binary" ] || { echo "$binary is not executable"; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-unit.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
sed "s|^ExecStart=$expected\$|ExecStart=$binary|" "$unit" >"$dir/$name"
out=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify "$dir/$name" 2>&1)
status=$?
echo "$out"
base=${name%.service}
if [ $status -ne 0 ] || printf '%s\n' "$out" | grep -F -e "$name" -e "${base%@}@" >/dev/null; then
  echo "systemd-analyze verify: $name has faults"
  exit 1
fi
echo "$name: verified"
