# Sourced by the scripts: the Debian packages the project needs, and the one
# way to install those that are missing.

# What building needs, and what the tests need on top (their own X server and sound server).
build_pkgs=(cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswresample-dev libswscale-dev
  libfluidsynth-dev timgm6mb-soundfont libsdl2-dev libasound2-dev libseccomp-dev libpulse-dev libass-dev libx11-dev libxcb1-dev libxcb-shm0-dev
  libxcb-screensaver0-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-urw-base35 fonts-dejavu-core fontconfig qt6-wayland)
test_pkgs=(xvfb xauth xdotool x11-utils openbox pulseaudio pulseaudio-utils
  sox ffmpeg imagemagick dbus dbus-x11 at-spi2-core python3 python3-pyatspi python3-numpy
  desktop-file-utils appstream dpkg-dev lintian pipewire pipewire-pulse wireplumber playerctl qt6ct weston)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "$(basename "$0"): installing ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}
