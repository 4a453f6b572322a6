#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; a second run installs nothing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libqt6svg6 qt6-translations-l10n libpugixml-dev libcrypto++-dev libcurl4-openssl-dev libarchive-dev
  zlib1g-dev libpng-dev libacl1-dev acl
  libgtest-dev libgmock-dev libbenchmark-dev
  putty-tools putty openssh-server openssh-client tinyproxy libarchive-tools
  clang libclang-rt-14-dev ccache
  xvfb xauth x11-utils imagemagick binutils-mingw-w64-x86-64 python3 locales
  xdotool libxcb-xtest0-dev openbox trayer dbus at-spi2-core python3-pyatspi
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
