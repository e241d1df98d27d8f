#!/usr/bin/env bash
# Installs the Debian packages that a build needs, when any of them is missing.
# Usage: scripts/deps.sh build|test|acme
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config zlib1g-dev libpng-dev
            libasound2-dev libsdl2-dev portaudio19-dev libmp3lame0
            libgtk-3-dev libglew-dev libgl-dev libglx-dev libx11-dev libfontconfig-dev
            libglib2.0-dev-bin librsvg2-common libgl1-mesa-dri python3-fontforge
            linux-libc-dev libedit-dev libvte-2.91-dev libpcap-dev libcurl4-openssl-dev
            ca-certificates acme pandoc groff)
test_pkgs=(libgtest-dev googletest libbenchmark-dev acme cc65 pasmo cc1541 cbmconvert perl python3
           xvfb xauth pngcheck netpbm zip unzip bzip2 clang-14 libclang-rt-14-dev
           sox libsox-fmt-all x11-apps x11-utils xdotool python3-xlib fontconfig ffmpeg
           netcat-openbsd iproute2 tmux faketime openssl util-linux tzdata
           python3-pyatspi at-spi2-core dbus xclip poppler-utils)

pkgs=("${build_pkgs[@]}")
if [ "${1:-build}" = test ]; then
  pkgs+=("${test_pkgs[@]}")
elif [ "${1:-build}" = acme ]; then
  pkgs=(acme)
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
