#!/bin/sh
# Builds the Debian packages of a build folder with cpack (into a
# temporary folder) and checks them: the four packages; the recorder's and
# the simulator's Depends, from dpkg-shlibdeps, without Qt Gui or Widgets;
# each package's files at their paths; the settings a conffile of mode
# 0640; the installed unit verified and scored; lintian without errors
# (when installed); and, as root, the packages installed, removed and
# purged in a throwaway root (dpkg --root, the maintainer scripts run
# there without chroot, paths below $DPKG_ROOT): the user korvane in
# dialout, the settings root:korvane 0640, the measurement files kept.
#   pruefe-pakete.sh BUILD
set -u
build=$(cd "$1" && pwd) || exit 1
hier=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/korvane-pakete.XXXXXX") || exit 1
trap 'rm -rf "$out"' EXIT
fehler=0
fail() { echo "FAIL: $*"; fehler=1; }
ok() { echo "ok: $*"; }

command -v cpack >/dev/null 2>&1 || { echo "cpack not installed"; exit 1; }
( cd "$build" && cpack -B "$out" >"$out/cpack.log" 2>&1 ) || { cat "$out/cpack.log"; echo "FAIL: cpack"; exit 1; }

deb() { ls "$out"/"$1"_*.deb 2>/dev/null | head -n 1; }
for p in korvane korvane-recorder korvane-plcsim korvane-common; do
  [ -n "$(deb $p)" ] || fail "no package $p"
done
[ $fehler -eq 0 ] || exit 1
feld() { dpkg-deb -f "$(deb "$1")" "$2"; }
dateien() { dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|'; }
modus() { dpkg-deb -c "$(deb "$1")" | awk -v f=".$2" '$6 == f { print $1 " " $2 }'; }

# ---- Depends --------------------------------------------------------------------
for p in korvane-recorder korvane-plcsim; do
  d=$(feld $p Depends)
  if printf '%s' "$d" | grep -Eq 'libqt6gui|libqt6widgets|qt6-qpa|libqt6sql'; then
    fail "$p Depends on a display library: $d"
  else
    ok "$p Depends: $d"
  fi
  printf '%s' "$d" | grep -q 'libqt6core6' || fail "$p: Depends without Qt Core (not from dpkg-shlibdeps?): $d"
done
d=$(feld korvane-recorder Depends)
for n in libqt6serialport6 libmosquitto1 'korvane-common (= '; do
  printf '%s' "$d" | grep -qF "$n" || fail "korvane-recorder Depends lacks $n"
done
d=$(feld korvane Depends)
for n in libqt6widgets6 qt6-qpa-plugins libqt6sql6-sqlite 'korvane-common (= '; do
  printf '%s' "$d" | grep -qF "$n" || fail "korvane Depends lacks $n"
done
feld korvane-recorder Suggests | grep -q mosquitto || fail "korvane-recorder does not suggest mosquitto"
for p in korvane korvane-recorder korvane-plcsim korvane-common; do
  feld $p Description | grep -qF /usr/share/doc/korvane-common/README.md || fail "$p: the description does not name the README"
done

# ---- files --------------------------------------------------------------------------
hat() {
  p=$1; shift
  for f; do dateien "$p" | grep -qx "$f" || fail "$p lacks $f"; done
}
hatnicht() {
  p=$1 muster=$2
  treffer=$(dateien "$p" | grep -E "$muster")
  [ -z "$treffer" ] || fail "$p holds $(echo $treffer)"
}
hat korvane /usr/bin/korvane /usr/share/applications/korvane.desktop \
  /usr/share/icons/hicolor/scalable/apps/korvane.svg /usr/share/icons/hicolor/48x48/apps/korvane.png \
  /usr/share/doc/korvane/copyright
[ -x "$build/history/korvane-verlauf" ] && hat korvane /usr/bin/korvane-verlauf
hatnicht korvane 'recorder|plcsim|systemd|/etc/'
hat korvane-recorder /usr/bin/korvane-recorder /usr/lib/systemd/system/korvane-recorder.service \
  /usr/lib/systemd/system/korvane-recorder@.service /usr/lib/sysusers.d/korvane.conf \
  /etc/korvane/korvane-recorder.conf /usr/share/doc/korvane-recorder/copyright
hatnicht korvane-recorder '/usr/bin/korvane$|plcsim|applications|icons'
hat korvane-plcsim /usr/bin/korvane-plcsim /usr/share/doc/korvane-plcsim/copyright
hatnicht korvane-plcsim 'bin/korvane$|recorder|systemd'
hat korvane-common /usr/share/doc/korvane-common/README.md /usr/share/doc/korvane-common/copyright \
  /usr/share/doc/korvane-common/docs/admin/settings.md /usr/share/doc/korvane-common/docs/user/windows.md
hatnicht korvane-common '/bin/'
m=$(modus korvane-recorder /etc/korvane/korvane-recorder.conf)
[ "$m" = "-rw-r----- root/root" ] || fail "the settings are $m, not -rw-r----- (postinst gives them the group korvane)"
dpkg-deb --ctrl-tarfile "$(deb korvane-recorder)" | tar -xOf - ./conffiles 2>/dev/null \
  | grep -qx /etc/korvane/korvane-recorder.conf || fail "the settings are no conffile"
for s in postinst prerm postrm; do
  dpkg-deb --ctrl-tarfile "$(deb korvane-recorder)" | tar -tf - | grep -qx "./$s" || fail "korvane-recorder has no $s"
done
[ $fehler -eq 0 ] && ok "files at their paths"

# ---- the unit as installed ------------------------------------------------------------
mkdir -p "$out/x"
dpkg-deb -x "$(deb korvane-recorder)" "$out/x"
u=$out/x/usr/lib/systemd/system/korvane-recorder.service
sh "$hier/pruefe-unit.sh" "$u" \
  "/usr/bin/korvane-recorder --config /etc/korvane/korvane-recorder.conf --state /var/lib/korvane" \
  "$out/x/usr/bin/korvane-recorder"
[ $? -eq 1 ] && fail "systemd-analyze verify"
sh "$hier/pruefe-sicherheit.sh" "$u" 2.5
[ $? -eq 1 ] && fail "systemd-analyze security"

# ---- lintian ----------------------------------------------------------------------------
if command -v lintian >/dev/null 2>&1; then
  lintian --tag-display-limit 0 "$out"/*.deb >"$out/lintian" 2>&1
  grep -v 'running with root privileges' "$out/lintian"
  if grep -q '^E:' "$out/lintian"; then fail "lintian errors"; else ok "lintian: no errors"; fi
else
  echo "lintian not installed: not run"
fi

# ---- install, remove, purge in a throwaway root ---------------------------------------
if [ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null 2>&1; then
  r=$out/root
  mkdir -p "$r/var/lib/dpkg/info" "$r/var/lib/dpkg/updates" "$r/var/lib/dpkg/triggers" "$r/etc"
  : >"$r/var/lib/dpkg/status"
  printf 'root:x:0:0:root:/root:/bin/sh\n' >"$r/etc/passwd"
  printf 'root:x:0:\ndialout:x:20:\n' >"$r/etc/group"
  : >"$r/etc/shadow"; : >"$r/etc/gshadow"
  d="dpkg --root=$r --force-script-chrootless --force-depends --log=/dev/null"
  $d -i "$(deb korvane-common)" "$(deb korvane-recorder)" "$(deb korvane-plcsim)" >"$out/dpkg" 2>&1 \
    || { cat "$out/dpkg"; fail "dpkg -i in a throwaway root"; }
  grep -q '^korvane:[^:]*:[0-9]*:[0-9]*:[^:]*:/var/lib/korvane:' "$r/etc/passwd" || fail "no user korvane with home /var/lib/korvane"
  grep -Eq '^dialout:[^:]*:[0-9]*:(.*,)?korvane(,|$)' "$r/etc/group" || fail "korvane is not in dialout"
  gid=$(awk -F: '$1 == "korvane" { print $3 }' "$r/etc/group")
  conf=$r/etc/korvane/korvane-recorder.conf
  [ -n "$gid" ] && [ "$(stat -c '%a %u:%g' "$conf")" = "640 0:$gid" ] || fail "settings $(stat -c '%a %u:%g' "$conf"), not 640 0:$gid"
  [ -x "$r/usr/bin/korvane-recorder" ] && [ -x "$r/usr/bin/korvane-plcsim" ] || fail "programs not installed"
  uid=$(awk -F: '$1 == "korvane" { print $3 }' "$r/etc/passwd")
  [ "$(stat -c '%a %u:%g' "$r/var/lib/korvane")" = "750 $uid:$gid" ] || fail "state folder $(stat -c '%a %u:%g' "$r/var/lib/korvane"), not 750 $uid:$gid"
  # What the service would have written, and an edit of the admin's.
  mkdir -p "$r/var/lib/korvane/Speicher" "$r/var/lib/korvane/.cache/korvane"
  echo "12:00:00;1" >"$r/var/lib/korvane/Speicher/2026_12_25.txt"
  echo "2026_12_25.txt;12:01:00;1" >"$r/var/lib/korvane/Korvane-wartend.txt"
  echo x >"$r/var/lib/korvane/.cache/korvane/verlauf.sqlite"
  printf '[Ports]\nCOM1=/nonexistent/korvane-tty\n' >>"$conf"
  # The installed program on the installed settings: no complaint about
  # them, and an orderly end.
  mkdir -p "$out/zustand"
  "$r/usr/bin/korvane-recorder" --config "$conf" --state "$out/zustand" 2>"$out/journal" &
  rp=$!
  n=50
  while ! grep -q '^<6>korvane-recorder ' "$out/journal" && [ $n -gt 0 ]; do sleep 0.2; n=$((n - 1)); done
  kill -TERM $rp
  wait $rp
  rs=$?
  if [ $rs -ne 0 ] || ! grep -q '^<6>Beendet' "$out/journal" || grep -q 'Einstellung' "$out/journal"; then
    cat "$out/journal"; fail "the installed recorder on the installed settings: status $rs"
  fi
  $d -r korvane-recorder >"$out/dpkg" 2>&1 || { cat "$out/dpkg"; fail "dpkg -r"; }
  [ ! -e "$r/usr/bin/korvane-recorder" ] || fail "remove left the program"
  [ -f "$conf" ] || fail "remove took the settings"
  $d -P korvane-recorder >"$out/dpkg" 2>&1 || { cat "$out/dpkg"; fail "dpkg -P"; }
  [ ! -e "$r/etc/korvane" ] || fail "purge left /etc/korvane"
  [ ! -e "$r/var/lib/korvane/.cache" ] || fail "purge left the cache"
  [ -f "$r/var/lib/korvane/Speicher/2026_12_25.txt" ] && [ -f "$r/var/lib/korvane/Korvane-wartend.txt" ] \
    || fail "purge took measurement files"
  [ $fehler -eq 0 ] && ok "installed, removed and purged in a throwaway root"
else
  echo "not root: no installation in a throwaway root"
fi

[ $fehler -eq 0 ] && echo "packages: all checks passed"
exit $fehler
