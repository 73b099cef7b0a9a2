#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The order of what the link does on the line, as the system calls show it:
# requests by the soak tool against korvane-plcsim, traced by strace. Per
# opening of the device, a TCSETS (a threshold change) between a telegram's
# write and the next read that returns bytes is counted (nothing may change
# the line settings while bytes are on the wire), and every close must come
# after a drain (TCSBRK) of the last telegram.
#
#   bench/link/pruefe-leitungsfolge.sh [BUILD] [korvane-plcsim options]
#   e.g. bench/link/pruefe-leitungsfolge.sh build --pace --usb-latency 16
#
# Needs strace (apt-get install strace). Exit status 1 when a rule is broken.
# TRACE=FILE DEVICE=PATH checks a trace made before instead.
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
requests=${REQUESTS:-40}
work=$(mktemp -d)
sim=
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; rm -rf "$work"' EXIT
if [ -n "${TRACE:-}" ]; then
    cp "$TRACE" "$work/trace"
    device=${DEVICE:?DEVICE names the traced device}
else
    "$build/plcsim/korvane-plcsim" --no-plant "$@" >"$work/sim" 2>&1 &
    sim=$!
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        [ -s "$work/sim" ] && break
        sleep 0.2
    done
    device=$(head -n 1 "$work/sim")
    strace -f -e trace=read,write,ioctl,openat,close -o "$work/trace" \
        "$build/tests/soak/korvane-soak" --device "$device" --requests "$requests" --timeout-ms 2000 --level 0 >/dev/null
fi
awk -v dev="$device" '
    # pid, call, first argument (the descriptor), return value
    {
        if (!match($0, /^[0-9]+ +[a-z_0-9]+\(/)) next
        pid = $1; call = $2; sub(/\(.*/, "", call)
        args = $0; sub(/^[0-9]+ +[a-z_0-9]+\(/, "", args)
        ret = $NF
        if (call == "openat") {
            if (index(args, "\"" dev "\"") && ret + 0 >= 0) { key = pid ":" ret; open[key] = 1; after[key] = 0; drained[key] = 1; opens++ }
            next
        }
        fd = args; sub(/[^0-9].*/, "", fd); key = pid ":" fd
        if (!(key in open)) next
        if (call == "write" && ret + 0 > 0) { after[key] = 1; drained[key] = 0; writes++ }
        else if (call == "read" && ret + 0 > 0) after[key] = 0
        else if (call == "ioctl" && index(args, "TCSETS") && after[key]) bad++
        else if (call == "ioctl" && index(args, "TCSBRK")) { drained[key] = 1; after[key] = 0 }
        else if (call == "close") { closes++; if (drained[key]) good++; delete open[key] }
    }
    END {
        printf "opens %d, telegrams %d, threshold changes between a telegram and its reply %d, closes %d, of them after a drain %d\n", opens, writes, bad, closes, good
        exit (bad > 0 || good < closes || opens == 0) ? 1 : 0
    }' "$work/trace"
