#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12.
# Safe to run again: apt-get only adds what is missing.
set -euo pipefail

PACKAGES=(
  cmake g++ pkgconf ninja-build
  qt6-base-dev qt6-declarative-dev qt6-svg-dev qcoro-qt6-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qtqml
  qml6-module-qtquick-shapes qml6-module-qttest
  qt6-gtk-platformtheme
  libxlsxwriter-dev libserialport-dev libserialport0 nlohmann-json3-dev
  fonts-material-design-icons-iconfont fonts-roboto
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  python3 python3-openpyxl
  survex survex-aven therion caveconverter
  libproj-dev proj-bin gpsbabel
  xvfb xauth imagemagick xdotool
  desktop-file-utils appstream lintian dpkg-dev shared-mime-info libglib2.0-bin libxml2-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ] || [ "${KORBI_FORCE_APT_UPDATE:-}" = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  if [ "${#missing[@]}" -gt 0 ]; then
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi
