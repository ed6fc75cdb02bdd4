#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Pulsino need,
# only those that are missing. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  qt6-base-dev qt6-svg-dev libgl-dev
  jackd2 libjack-jackd2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libaubio-dev
  xvfb xauth x11-utils xdotool imagemagick libx11-dev libxcb1-dev libxdamage-dev libxtst-dev pkg-config
  fonts-wine fonts-noto-cjk fonts-dejavu-core
  desktop-file-utils appstream dpkg-dev file ccache
  ableton-link-dev ableton-link-utils jackd2 tmux iproute2 util-linux jack-midi-clock
  libpulse-dev pulseaudio pulseaudio-utils
  pipewire pipewire-pulse wireplumber pipewire-jack dbus-daemon
  qt6-gtk-platformtheme gnome-themes-extra
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
