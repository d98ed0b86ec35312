#!/usr/bin/env bash
# Installs the Debian packages that are missing for building and running the
# program ("run") or also for the test suite ("test"). Does nothing, quickly,
# when everything is there.
set -euo pipefail

kind=${1:-run}

build_pkgs=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
  libcurl4-openssl-dev libbluetooth-dev qtkeychain-qt6-dev libsodium-dev
  fonts-liberation xdg-utils qt6-translations-l10n
)
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool libx11-dev poppler-utils biosig-tools python3-aiosmtpd libxml2-utils openssl dbus gnome-keyring openbox
)

pkgs=("${build_pkgs[@]}")
if [ "$kind" = test ]; then
  pkgs+=("${test_pkgs[@]}")
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
