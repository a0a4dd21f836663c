#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and only those
# that are missing, so a second run costs a dpkg query and nothing more.
set -euo pipefail

packages=(
  qt6-base-dev qt6-multimedia-dev qt6-image-formats-plugins qtkeychain-qt6-dev libsecret-1-0
  libqt6opengl6-dev libgl-dev libegl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri
  libpipewire-0.3-dev pipewire wireplumber gstreamer1.0-pipewire gstreamer1.0-tools
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
  libopencv-imgproc-dev libopencv-objdetect-dev opencv-data libyuv-dev libpng-dev
  libssl-dev zlib1g-dev libxcb1-dev libx11-dev
  fonts-inter fonts-dejavu-core fonts-urw-base35 fonts-quicksand fonts-noto-color-emoji xvfb xauth openbox xdotool gnome-keyring dbus
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  libgtest-dev libgmock-dev libbenchmark-dev cmake ninja-build pkg-config g++ clang
  libclang-rt-14-dev python3 util-linux
  exfat-fuse exfatprogs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The shared-state reader refuses the superuser, so when the suite runs as root
# its reader tests run as this ordinary user.
if [ "$(id -u)" -eq 0 ] && ! id glowmark-test >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin glowmark-test
fi
