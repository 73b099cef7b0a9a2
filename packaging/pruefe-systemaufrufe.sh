#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the recorder as the service would run it, against the simulated PLC
# on a pseudo-terminal: --config and --state, a line a second, MQTT (a
# broker of its own when mosquitto is installed), SIGHUP with a new
# interval, then SIGTERM; it must write its lines and end with 0.
#   pruefe-systemaufrufe.sh RECORDER PLCSIM ALLOWED DENIED
#       under strace: every system call it made (threads too) lies in the
#       systemd groups ALLOWED and in none of DENIED, as a unit's
#       SystemCallFilter=ALLOWED and SystemCallFilter=~DENIED let through
#   pruefe-systemaufrufe.sh RECORDER PLCSIM --mdwe MDWE-START
#       under MDWE-START: no memory writable and executable at once, as
#       MemoryDenyWriteExecute=yes
# Exit status 77: strace, systemd-analyze or the kernel's MDWE missing
# (CTest: skipped).
set -u
recorder=$1 plcsim=$2 art=$3 viertes=$4

dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-aufrufe.XXXXXX") || exit 1
sim= broker= rec= pid=
aufraeumen() {
  # The recorder too: strace leaves its tracee running when it ends.
  for p in $pid $rec $sim $broker; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$dir"
}
trap aufraeumen EXIT
fail() {
  echo "$*"
  [ -f "$dir/journal" ] && cat "$dir/journal"
  [ -f "$dir/broker" ] && sed "s/^/mosquitto: /" "$dir/broker"
  exit 1
}
# warte SECONDS COMMAND...: until COMMAND succeeds
warte() {
  n=$(( $1 * 5 )); shift
  while ! "$@"; do
    n=$((n - 1)); [ $n -gt 0 ] || return 1
    sleep 0.2
  done
}
zeilen() { cat "$dir"/state/Speicher/*.txt 2>/dev/null | wc -l; }
mindestens() { [ "$(zeilen)" -ge "$1" ]; }
gesagt() { grep -q "$1" "$dir/journal"; }

if [ "$art" = --mdwe ]; then
  vor="$viertes"
else
  command -v strace >/dev/null 2>&1 || { echo "strace not installed"; exit 77; }
  # A container may forbid ptrace.
  strace -f -qq -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }
  command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze not installed"; exit 77; }
  vor="strace -f -qq -o $dir/trace"
fi

"$plcsim" --speed 60 >"$dir/sim" 2>&1 &
sim=$!
warte 10 test -s "$dir/sim" || fail "korvane-plcsim gave no device"
geraet=$(head -n 1 "$dir/sim")

mqtt=
if command -v mosquitto >/dev/null 2>&1 || [ -x /usr/sbin/mosquitto ]; then
  port=$(( 20000 + $$ % 20000 ))
  PATH=$PATH:/usr/sbin mosquitto -p "$port" >"$dir/broker" 2>&1 &
  broker=$!
  if warte 10 grep -q ' running' "$dir/broker"; then
    mqtt="[MQTT]
Host=127.0.0.1
Port=$port
Praefix=aufrufe$$
"
  fi
fi

mkdir -p "$dir/etc" "$dir/state"
printf '[Ports]\nCOM1=%s\n[Speicher]\nIntervall=1\n%s' "$geraet" "$mqtt" >"$dir/etc/korvane-recorder.conf"
$vor "$recorder" --config "$dir/etc/korvane-recorder.conf" --state "$dir/state" 2>"$dir/journal" &
rec=$!
if [ "$art" = --mdwe ]; then
  pid=$rec
else
  # strace's child is the recorder: the one of its children that runs the
  # recorder's program (not one that has yet to start it).
  kind() {
    for k in $(cat /proc/"$rec"/task/*/children 2>/dev/null); do
      [ "$(readlink /proc/"$k"/exe 2>/dev/null)" = "$(readlink -f "$recorder")" ] && { echo "$k"; return 0; }
    done
    return 1
  }
  warte 30 kind >/dev/null || fail "strace started no recorder"
  pid=$(kind)
fi
warte 60 mindestens 2 || fail "no measurement lines"
[ -z "$mqtt" ] || warte 60 gesagt "MQTT: verbunden" || fail "no MQTT connection"
printf '[Ports]\nCOM1=%s\n[Speicher]\nIntervall=2\n%s' "$geraet" "$mqtt" >"$dir/etc/korvane-recorder.conf"
kill -HUP "$pid" || fail "the recorder (process $pid) is gone"
warte 30 gesagt "Intervall 2 s" || fail "SIGHUP: the settings were not read again"
n=$(zeilen)
warte 60 mindestens $((n + 1)) || fail "no lines after SIGHUP"
kill -TERM "$pid"
wait "$rec"
status=$?
rec= pid=
[ $status -eq 0 ] || fail "exit status $status"
gesagt "<6>Beendet" || fail "no orderly end"
if grep -q '^<3>' "$dir/journal"; then fail "errors in the journal"; fi

if [ "$art" = --mdwe ]; then
  echo "korvane-recorder ran under MDWE: $(zeilen) lines${mqtt:+, MQTT}, SIGHUP, SIGTERM"
  exit 0
fi

# The calls strace saw, and those of the groups (expanded: a group names groups).
gruppe() {
  systemd-analyze syscall-filter "$1" | sed -n '2,$p' | sed 's/^ *//' | grep -v -e '^#' -e '^$' |
    while read -r name; do
      case $name in @*) gruppe "$name" ;; *) echo "$name" ;; esac
    done
}
sed -n 's/^[0-9][0-9]* *\([a-z0-9_]*\)(.*/\1/p' "$dir/trace" | sort -u >"$dir/benutzt"
for g in $viertes; do gruppe "$g"; done | sort -u >"$dir/verboten"
gruppe "$art" | sort -u >"$dir/erlaubt"
[ -s "$dir/benutzt" ] && [ -s "$dir/erlaubt" ] || fail "no system calls read"
draussen=$(comm -23 "$dir/benutzt" "$dir/erlaubt" | tr '\n' ' ')
verboten=$(comm -12 "$dir/benutzt" "$dir/verboten" | tr '\n' ' ')
echo "korvane-recorder: $(wc -l <"$dir/benutzt") system calls: $(tr '\n' ' ' <"$dir/benutzt")"
[ -z "$draussen" ] || fail "not in $art: $draussen"
[ -z "$verboten" ] || fail "in $viertes: $verboten"
echo "all in $art, none in $viertes"
