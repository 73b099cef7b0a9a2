# SPDX-License-Identifier: GPL-3.0-or-later
# Debian packages the build needs; sourced by ./run and ./test.
# korvane_ensure_packages PKG... installs the missing ones (as root with
# apt-get; otherwise prints the one command to run and stops).
# libqt6sql6-sqlite: the SQLite driver of Qt SQL, for the cache of "Verlauf"
# (Qt SQL's headers come with qt6-base-dev). dpkg-dev: dpkg-shlibdeps, which
# gives the Debian packages (cpack) their Depends.
# qt6-translations-l10n: Qt's own texts in German (file dialog, buttons).
KORVANE_BUILD_PACKAGES="cmake make g++ pkg-config qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite libmosquitto-dev dpkg-dev qt6-translations-l10n"
# ./test also builds the fuzz targets with clang (libFuzzer is in compiler-rt);
# the MQTT tests start a broker (mosquitto), read it with mosquitto_sub and
# make their TLS certificates with openssl; systemd-analyze checks the unit,
# strace the recorder's system calls against the unit's filter; lintian
# checks the Debian packages, man (man-db) their manual pages, and
# init-system-helpers' deb-systemd-helper runs in their maintainer scripts.
# The text test lays every window out with each of the sans-serif families
# users' desktops have (fonts-*), each as the only font there is.
# scripts/screenshots.sh: a virtual display, a hand on its keys and mouse, and
# ImageMagick's import to take the windows; scripts/lastprobe.sh: a CPU hog.
KORVANE_BILDER_PACKAGES="xvfb xdotool imagemagick fonts-dejavu-core"
KORVANE_LAST_PACKAGES="stress-ng"
# locales: korvane-verlauf's CSV is checked to be the same under C.UTF-8 and
# de_DE.UTF-8 (korvane_ensure_locale generates the German one).
KORVANE_CHECK_PACKAGES="clang libclang-rt-14-dev mosquitto mosquitto-clients openssl systemd strace lintian man-db init-system-helpers fonts-dejavu-core fonts-liberation2 fonts-urw-base35 fonts-noto-core locales"

korvane_ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]} ..." >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2 || true
  apt-get install -y -qq "${missing[@]}" >&2
}

# Generates the locale de_DE.UTF-8 when it is missing (as root; otherwise the
# test that needs it skips with a word).
korvane_ensure_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  [ "$(id -u)" -ne 0 ] && return 0
  command -v locale-gen >/dev/null || return 0
  sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >&2
}

# korvane_build DIR [cmake option...] [-- target...]: configures DIR and
# builds the targets named after "--", or everything without them.
korvane_build() {
  local dir=$1; shift
  local opts=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  targets=("$@")
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opts[@]}" >/dev/null
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"
  else
    cmake --build "$dir" -j"$(nproc)"
  fi
}
