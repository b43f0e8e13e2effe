#!/usr/bin/env bash
# Installs every build, run and test dependency from Debian 12 packages. Only packages that are
# not installed yet are fetched: when everything is present it runs no apt-get at all (no network,
# no root), so a second start of scripts/run.sh goes straight to the build check.
# Every name below must be a real package, never a virtual one: dpkg never reports a virtual
# package as installed, which would make every start call apt-get again.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
PKGS=(
  build-essential cmake ninja-build pkg-config git clang clang-format libclang-rt-14-dev lld
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev qt6-image-formats-plugins
  qt6-webengine-dev qt6-webchannel-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libgl-dev libegl-dev
  qcoro-qt6-dev qtkeychain-qt6-dev
  libsqlite3-dev libssl-dev libzip-dev nlohmann-json3-dev libcpp-httplib-dev libuchardet-dev
  libmpv-dev ffmpeg libpulse-dev
  xvfb xauth openbox imagemagick x11-utils xdotool libxcb1-dev dbus dbus-x11 gnome-keyring libsecret-tools
  fonts-noto-cjk fonts-noto-color-emoji fonts-roboto
  zip unzip ccache wordnet-base espeak-ng python3-jieba
)
# The host's recording and volume tests run a sound server of their own with a null output and a
# null input. A desktop whose sound server is PipeWire keeps it: those tests then say why they
# skip instead of a second sound server being installed beside it.
if [ ! -e /usr/bin/pipewire-pulse ]; then PKGS+=(pulseaudio pulseaudio-utils); fi
# The text-analysis service runs on Node.js; Debian's own when no node is installed.
if ! command -v node >/dev/null 2>&1; then PKGS+=(nodejs npm); fi
# With ORVAN_DEPS_STAMP naming a file (run.sh keeps one in its build tree), a later start asks
# dpkg nothing while the package database is older than that file and the list is the same: the
# file is written only after every package was found installed, and installing or removing any
# package rewrites the database. Even one dpkg query takes up to a second on a busy machine.
stamp="${ORVAN_DEPS_STAMP:-}"
status_file="${ORVAN_DPKG_STATUS:-/var/lib/dpkg/status}" # another file only in its test
if [ -n "$stamp" ] && [ -f "$stamp" ] && [ "$stamp" -nt "$status_file" ]; then
  read -r checked < "$stamp" || true
  if [ "${checked:-}" = "${PKGS[*]}" ]; then exit 0; fi
fi
# One dpkg query for every package (a query per package takes seconds on a busy machine).
declare -A installed=()
while read -r name status; do
  if [ "$status" = "ii" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${PKGS[@]}" 2>/dev/null || true)
missing=()
for p in "${PKGS[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "正在安装缺少的软件包: ${missing[*]}" >&2
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ -n "$stamp" ]; then
  mkdir -p "$(dirname "$stamp")"
  printf '%s\n' "${PKGS[*]}" > "$stamp.new" && mv -f "$stamp.new" "$stamp"
fi
