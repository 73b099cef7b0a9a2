#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renews the windows' pictures in docs/bilder/: the program against the
# simulated PLC on a virtual display (Xvfb), each window opened through its
# menu and taken with ImageMagick's import. The six days before today and
# today until now are made up beforehand as day files (plausible winter days
# at a 60 s interval), so that "Verlauf" has something to draw.
#
#   scripts/screenshots.sh [OUT]         default: docs/bilder
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
korvane_ensure_packages $KORVANE_BUILD_PACKAGES $KORVANE_BILDER_PACKAGES
out=${1:-docs/bilder}
build=${KORVANE_BUILD_DIR:-build}
korvane_build "$build" -- korvane korvane-plcsim
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
mkdir -p "$out"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvane-bilder.XXXXXX")
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

# wait_for SECONDS COMMAND...: until the command succeeds.
wait_for() {
  local end=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || { echo "timed out waiting for: $*" >&2; return 1; }
    sleep 0.2
  done
}

# A free display number.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$n"
wait_for 20 xdpyinfo -display "$DISPLAY" 2>/dev/null || wait_for 20 xdotool getmouselocation

"$build/plcsim/korvane-plcsim" --link "$tmp/plc" --seed 4 >"$tmp/plcsim.out" &
pids+=($!)
wait_for 20 test -s "$tmp/plcsim.out"

# The made-up days: temperatures that follow the day, the burner in cycles.
mess="$tmp/Speicher"
mkdir -p "$mess" "$tmp/config/Korvane"
tag() { # date (yyyy-mm-dd), last minute of the day to write, mildness
  awk -v bis="$2" -v mild="$3" 'BEGIN {
    pi = 3.14159265
    for (m = 0; m <= bis; m++) {
      h = m / 60
      aussen = -4 + mild + 5 * sin((h - 9) / 24 * 2 * pi)
      kessel = 45 + 20 * ((m % 70) < 25 ? (m % 70) / 25 : (70 - (m % 70)) / 45)
      brenner = (m % 70) < 25 && h > 5 ? 1 : 0
      kollektor = (h > 9 && h < 16) ? 3 + (30 + 2 * mild) * sin((h - 9) / 7 * pi) : 3 + aussen / 4
      boiler = (h > 7 && h < 21) ? 1 : 0
      solar = (h > 9 && h < 16) ? 1 : 0
      lueftung = ((m % 240) < 30) ? 1 : 0
      printf("%02d:%02d:00;%.1f;%.1f;%.1f;%.1f;%.1f;%.1f;%.1f;0.0;00000000%d%d%d%d%d%d%d%d\r\n",
        int(m / 60), m % 60, aussen, 11.5 + aussen / 10, 58 - 6 * sin(h / 24 * pi), 38 + 4 * sin(h / 12 * pi),
        kollektor, kessel, 29.5 + brenner, 0, lueftung, solar, 1, 1, boiler, 0, brenner)
    }
  }' >"$mess/$(date -d "$1" +%Y_%m_)$(date -d "$1" +%-d).txt"
}
for d in 6 5 4 3 2 1; do
  tag "$(date -d "$d days ago" +%F)" 1439 $(( (d * 7) % 5 ))
done
now=$(( $(date +%-H) * 60 + $(date +%-M) - 1 ))
[ $now -lt 0 ] || tag "$(date +%F)" "$now" 2

cat >"$tmp/config/Korvane/Korvane.conf" <<CONF
[Ports]
COM1=$tmp/plc

[Speicher]
Ordner=$mess/

[Debug]
Level=3
CONF
XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" LC_ALL=C.UTF-8 "$build/main/korvane" >"$tmp/korvane.log" 2>&1 &
pids+=($!)

fenster() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
hat_fenster() { [ -n "$(fenster "$1")" ]; }
# bild FILE TITLE SECONDS [X Y]...: waits for the window, clicks at each
# X Y in it (a button, a tab), lets it fill for SECONDS (a poll or a read),
# takes it, and hides it again unless it is the main window or behalten=1.
bild() {
  local id datei=$1 titel=$2 sekunden=$3
  shift 3
  wait_for 30 hat_fenster "$titel"
  id=$(fenster "$titel")
  xdotool windowmove "$id" 0 0 windowraise "$id"
  sleep 1
  while [ $# -ge 2 ]; do
    xdotool mousemove --window "$id" "$1" "$2" click 1
    sleep 0.5
    shift 2
  done
  xdotool mousemove 1590 1190
  sleep "$sekunden"
  import -window "$id" "$out/$datei"
  echo "$out/$datei" >&2
  [ "$titel" = Korvane ] || [ "${behalten:-}" = 1 ] || xdotool windowunmap "$id"
}
# menue LETTER LETTER: a menu entry of the main window by its keys.
menue() {
  local haupt
  haupt=$(fenster Korvane)
  xdotool windowfocus --sync "$haupt" key --clearmodifiers "alt+$1" sleep 0.3 key "$2"
}

bild hauptfenster.png Korvane 4
menue a t; bild temperaturen.png Temperaturen/Analogwerte 3
menue a l; bild laufzeiten.png Laufzeiten 3 384 348           # "alle Tage holen"
menue a s; bild schaltuhr.png Schaltuhr 3
menue a u; bild uhrzeit.png Datum/Uhrzeit 3
menue a v; behalten=1 bild verlauf.png Verlauf 3 561 22        # "<": yesterday, a whole day
bild verlauf-woche.png Verlauf 3 82 22                         # "Woche"
menue e c; bild comnummer.png "ComNummer auswählen" 1
bild debugfenster.png Debug/Protokoll 1                        # shown at start: level 3
menue h i; bild info.png "Über Korvane" 1
