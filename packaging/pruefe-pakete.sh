#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages of a build folder with cpack (into a
# temporary folder) and checks them: the five packages; the recorder's,
# the tools' and the simulator's Depends, from dpkg-shlibdeps, without Qt
# Gui or Widgets; Breaks/Replaces of the packages that took files from
# 1.0.0's single package; each package's files at their paths, a manual
# page (checked with man --warnings) and a bash completion for each
# program; the settings a conffile of mode 0644; the installed unit
# verified and scored; lintian without errors and without a hardening tag
# (when installed); and, as root, in a throwaway root (dpkg --root, the
# maintainer scripts run there without chroot, paths below $DPKG_ROOT):
# a 1.0.0 single package (made here with dpkg-deb) upgraded in one step,
# the user korvane in dialout, the password's own file root's alone, the
# admin's owner and mode of the settings kept, remove and reinstall with
# the service still enabled, purge leaving nothing the package made (but
# an admin's own file and the measurement files).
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
pakete="korvane korvane-recorder korvane-werkzeuge korvane-plcsim korvane-common"
for p in $pakete; do
  [ -n "$(deb $p)" ] || fail "no package $p"
done
[ $fehler -eq 0 ] || exit 1
feld() { dpkg-deb -f "$(deb "$1")" "$2"; }
dateien() { dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|'; }
modus() { dpkg-deb -c "$(deb "$1")" | awk -v f=".$2" '$6 == f { print $1 " " $2 }'; }

# ---- Depends --------------------------------------------------------------------
for p in korvane-recorder korvane-werkzeuge korvane-plcsim; do
  d=$(feld $p Depends)
  verboten='libqt6gui|libqt6widgets|qt6-qpa|libqt6sql'
  [ $p = korvane-werkzeuge ] && verboten='libqt6gui|libqt6widgets|qt6-qpa'
  if printf '%s' "$d" | grep -Eq "$verboten"; then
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
d=$(feld korvane-werkzeuge Depends)
for n in libqt6sql6 libqt6sql6-sqlite 'korvane-common (= '; do
  printf '%s' "$d" | grep -qF "$n" || fail "korvane-werkzeuge Depends lacks $n"
done
d=$(feld korvane Depends)
for n in libqt6widgets6 qt6-qpa-plugins libqt6sql6-sqlite 'korvane-common (= ' 'korvane-werkzeuge (= '; do
  printf '%s' "$d" | grep -qF "$n" || fail "korvane Depends lacks $n"
done
feld korvane-recorder Suggests | grep -q mosquitto || fail "korvane-recorder does not suggest mosquitto"
for p in $pakete; do
  feld $p Description | grep -qF /usr/share/doc/korvane-common/README.md || fail "$p: the description does not name the README"
  if feld $p Maintainer | grep -Eqi 'example\.(org|com|net)'; then fail "$p: Maintainer $(feld $p Maintainer)"; fi
  if feld $p Homepage | grep -Eqi 'example\.(org|com|net)'; then fail "$p: Homepage $(feld $p Homepage)"; fi
done
version=$(feld korvane Version)
for p in korvane-recorder korvane-werkzeuge korvane-plcsim; do
  for f in Breaks Replaces; do
    feld $p $f | grep -qF 'korvane (<< 1.1.0)' || fail "$p: $f is not korvane (<< 1.1.0): $(feld $p $f)"
  done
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
# Each program with its manual page and its bash completion.
programm() {
  hat "$1" "/usr/bin/$2" "/usr/share/man/man1/$2.1.gz" "/usr/share/bash-completion/completions/$2"
}
hat korvane /usr/share/applications/korvane.desktop \
  /usr/share/icons/hicolor/scalable/apps/korvane.svg /usr/share/icons/hicolor/48x48/apps/korvane.png \
  /usr/share/doc/korvane/copyright
programm korvane korvane
hatnicht korvane 'recorder|plcsim|verlauf|systemd|/etc/'
programm korvane-recorder korvane-recorder
hat korvane-recorder /usr/lib/systemd/system/korvane-recorder.service \
  /usr/lib/systemd/system/korvane-recorder@.service /usr/lib/sysusers.d/korvane.conf \
  /etc/korvane/korvane-recorder.conf /usr/share/doc/korvane-recorder/copyright
hatnicht korvane-recorder '/usr/bin/korvane$|plcsim|verlauf|applications|icons'
[ -x "$build/history/korvane-verlauf" ] && programm korvane-werkzeuge korvane-verlauf
hat korvane-werkzeuge /usr/share/doc/korvane-werkzeuge/copyright
hatnicht korvane-werkzeuge 'bin/korvane$|recorder|plcsim|systemd|applications'
programm korvane-plcsim korvane-plcsim
hat korvane-plcsim /usr/share/doc/korvane-plcsim/copyright
hatnicht korvane-plcsim 'bin/korvane$|recorder|verlauf|systemd'
hat korvane-common /usr/share/doc/korvane-common/README.md /usr/share/doc/korvane-common/copyright \
  /usr/share/doc/korvane-common/docs/admin/settings.md /usr/share/doc/korvane-common/docs/user/windows.md
hatnicht korvane-common '/bin/'
m=$(modus korvane-recorder /etc/korvane/korvane-recorder.conf)
[ "$m" = "-rw-r--r-- root/root" ] || fail "the settings are $m, not -rw-r--r-- root/root (they hold no secret)"
dpkg-deb --ctrl-tarfile "$(deb korvane-recorder)" | tar -xOf - ./conffiles 2>/dev/null \
  | grep -qx /etc/korvane/korvane-recorder.conf || fail "the settings are no conffile"
for s in postinst prerm postrm; do
  dpkg-deb --ctrl-tarfile "$(deb korvane-recorder)" | tar -tf - | grep -qx "./$s" || fail "korvane-recorder has no $s"
done
[ $fehler -eq 0 ] && ok "files at their paths"

# ---- manual pages -----------------------------------------------------------------------
mkdir -p "$out/x"
for p in $pakete; do dpkg-deb -x "$(deb $p)" "$out/x"; done
if command -v man >/dev/null 2>&1; then
  for m in "$out"/x/usr/share/man/man1/*.1.gz; do
    w=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$m" 2>&1 >/dev/null)
    [ -z "$w" ] || fail "man --warnings $(basename "$m"): $w"
    for teil in OPTIONS 'EXIT STATUS' FILES EXAMPLES; do
      MANWIDTH=80 man -E UTF-8 -l "$m" 2>/dev/null | grep -q "^$teil" || fail "$(basename "$m") has no $teil"
    done
  done
  [ $fehler -eq 0 ] && ok "manual pages: man --warnings says nothing"
  # Every option a program's --help names is in its manual page and its
  # completion.
  for p in korvane-recorder korvane-verlauf korvane-plcsim; do
    [ -x "$out/x/usr/bin/$p" ] || continue
    seite=$(MANWIDTH=200 man -E UTF-8 -l "$out/x/usr/share/man/man1/$p.1.gz" 2>/dev/null)
    for o in $("$out/x/usr/bin/$p" --help 2>&1 | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
      printf '%s\n' "$seite" | grep -qF -- "$o" || fail "$p: $o not in its manual page"
      grep -qF -- "$o" "$out/x/usr/share/bash-completion/completions/$p" || fail "$p: $o not in its completion"
    done
  done
  [ $fehler -eq 0 ] && ok "every option of --help in the manual page and the completion"
else
  echo "man not installed: the manual pages not checked"
fi

# ---- the unit as installed ------------------------------------------------------------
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
  if grep -q ' hardening-' "$out/lintian"; then fail "lintian hardening tags"; else ok "lintian: no hardening tag"; fi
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
  # 1.0.0: one package "korvane" held every program (no maintainer scripts).
  alt=$out/alt/paket
  for f in /usr/bin/korvane /usr/bin/korvane-recorder /usr/bin/korvane-plcsim /usr/bin/korvane-verlauf \
           /usr/lib/systemd/system/korvane-recorder@.service /usr/share/applications/korvane.desktop \
           /usr/share/doc/korvane/README.md; do
    mkdir -p "$alt$(dirname $f)"
    printf '#!/bin/sh\n# 1.0.0\n' >"$alt$f"
  done
  chmod 0755 "$alt"/usr/bin/*
  mkdir -p "$alt/DEBIAN"
  printf 'Package: korvane\nVersion: 1.0.0\nArchitecture: %s\nMaintainer: Korvane <root@localhost>\nDescription: Korvane 1.0.0\n' \
    "$(feld korvane Architecture)" >"$alt/DEBIAN/control"
  dpkg-deb --root-owner-group -b "$alt" "$out/alt/korvane_1.0.0.deb" >/dev/null || fail "dpkg-deb -b korvane 1.0.0"
  $d -i "$out/alt/korvane_1.0.0.deb" >"$out/dpkg" 2>&1 || { cat "$out/dpkg"; fail "dpkg -i korvane 1.0.0"; }
  # The upgrade in one step, as apt install ./korvane*_1.1.0*.deb does it.
  neu=""
  for p in $pakete; do neu="$neu $(deb $p)"; done
  $d -i $neu >"$out/dpkg" 2>&1 || { cat "$out/dpkg"; fail "dpkg -i of the $version packages over 1.0.0"; }
  q="dpkg-query --admindir=$r/var/lib/dpkg"
  for p in $pakete; do
    [ "$($q -W -f '${Version} ${db:Status-Abbrev}' $p 2>/dev/null)" = "$version ii " ] \
      || fail "after the upgrade $p is $($q -W -f '${Version} ${db:Status-Abbrev}' $p 2>&1)"
  done
  for f in /usr/bin/korvane-recorder /usr/bin/korvane-plcsim /usr/bin/korvane-verlauf \
           /usr/lib/systemd/system/korvane-recorder@.service; do
    if [ ! -e "$r$f" ] || grep -q '^# 1.0.0' "$r$f" 2>/dev/null; then fail "after the upgrade $f is lost or old"; fi
  done
  [ $fehler -eq 0 ] && ok "1.0.0's single package upgraded to $version in one step"

  grep -q '^korvane:[^:]*:[0-9]*:[0-9]*:[^:]*:/var/lib/korvane:' "$r/etc/passwd" || fail "no user korvane with home /var/lib/korvane"
  grep -Eq '^dialout:[^:]*:[0-9]*:(.*,)?korvane(,|$)' "$r/etc/group" || fail "korvane is not in dialout"
  gid=$(awk -F: '$1 == "korvane" { print $3 }' "$r/etc/group")
  uid=$(awk -F: '$1 == "korvane" { print $3 }' "$r/etc/passwd")
  conf=$r/etc/korvane/korvane-recorder.conf
  [ "$(stat -c '%a %u:%g' "$conf")" = "644 0:0" ] || fail "settings $(stat -c '%a %u:%g' "$conf"), not 644 0:0"
  pw=$r/etc/korvane/mqtt-passwort
  [ "$(stat -c '%a %u:%g %s' "$pw" 2>&1)" = "600 0:0 0" ] || fail "the password's file: $(stat -c '%a %u:%g %s' "$pw" 2>&1), not 600 0:0, empty"
  [ "$(stat -c '%a %u:%g' "$r/var/lib/korvane")" = "750 $uid:$gid" ] || fail "state folder $(stat -c '%a %u:%g' "$r/var/lib/korvane"), not 750 $uid:$gid"
  # What the service would have written, an edit of the admin's, the
  # owner and mode he chose, and a file of his own beside the settings.
  mkdir -p "$r/var/lib/korvane/Speicher" "$r/var/lib/korvane/.cache/korvane"
  echo "12:00:00;1" >"$r/var/lib/korvane/Speicher/2026_12_25.txt"
  echo "2026_12_25.txt;12:01:00;1" >"$r/var/lib/korvane/Korvane-wartend.txt"
  echo x >"$r/var/lib/korvane/.cache/korvane/verlauf.sqlite"
  printf '[Ports]\nCOM1=/nonexistent/korvane-tty\n' >>"$conf"
  chown "0:$gid" "$conf"; chmod 0640 "$conf"
  echo "geheim" >"$pw"
  echo "mine" >"$r/etc/korvane/notiz.txt"
  # The installed program on the installed settings: no complaint about
  # them, and an orderly end.
  mkdir -p "$out/zustand"
  : >"$out/journal"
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
  # Enabled by the admin, as systemctl enable does it.
  wants=$r/etc/systemd/system/multi-user.target.wants/korvane-recorder.service
  mkdir -p "$(dirname "$wants")"
  ln -s /usr/lib/systemd/system/korvane-recorder.service "$wants"
  $d -i "$(deb korvane-recorder)" >"$out/dpkg" 2>&1 || { cat "$out/dpkg"; fail "dpkg -i again"; }
  [ "$(stat -c '%a %u:%g' "$conf")" = "640 0:$gid" ] || fail "the admin's owner and mode of the settings not kept: $(stat -c '%a %u:%g' "$conf")"
  [ "$(cat "$pw")" = geheim ] || fail "the password's file was changed"
  $d -r korvane-recorder >"$out/dpkg" 2>&1 || { cat "$out/dpkg"; fail "dpkg -r"; }
  [ ! -e "$r/usr/bin/korvane-recorder" ] || fail "remove left the program"
  [ -f "$conf" ] && [ -f "$pw" ] || fail "remove took the settings or the password's file"
  [ -L "$wants" ] || fail "remove took the enablement"
  $d -i "$(deb korvane-recorder)" >"$out/dpkg" 2>&1 || { cat "$out/dpkg"; fail "dpkg -i after dpkg -r"; }
  [ -L "$wants" ] || fail "reinstalled, not enabled"
  [ ! -L "$r/etc/systemd/system/korvane-recorder.service" ] || fail "reinstalled and still masked"
  $d -P korvane-recorder >"$out/dpkg" 2>&1 || { cat "$out/dpkg"; fail "dpkg -P"; }
  [ ! -e "$wants" ] && [ ! -L "$wants" ] || fail "purge left the enablement"
  [ ! -L "$r/etc/systemd/system/korvane-recorder.service" ] || fail "purge left the mask"
  [ ! -e "$conf" ] && [ ! -e "$pw" ] || fail "purge left the settings or the password's file"
  [ "$(ls -A "$r/etc/korvane" 2>&1)" = notiz.txt ] || fail "purge: /etc/korvane holds $(ls -A "$r/etc/korvane" 2>&1), not the admin's notiz.txt alone"
  [ ! -e "$r/var/lib/korvane/.cache" ] || fail "purge left the cache"
  [ -f "$r/var/lib/korvane/Speicher/2026_12_25.txt" ] && [ -f "$r/var/lib/korvane/Korvane-wartend.txt" ] \
    || fail "purge took measurement files"
  [ $fehler -eq 0 ] && ok "installed, reinstalled, removed and purged in a throwaway root"
else
  echo "not root: no installation in a throwaway root"
fi

[ $fehler -eq 0 ] && echo "packages: all checks passed"
exit $fehler
