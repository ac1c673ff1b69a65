#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quiet when all of them are present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev liblua5.4-dev libedit-dev libpixman-1-dev tmux python3
  libmpg123-dev libopenal-dev lame sox mpg123
  libx11-dev libxi-dev libxtst-dev libxext-dev libxrandr-dev xvfb
  libtheora-dev libvorbis-dev libogg-dev
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libsquish-dev imagemagick
  libassimp-dev
  libeigen3-dev
  libboost-dev
  libode-dev libbullet-dev libccd-dev
  libembree-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
