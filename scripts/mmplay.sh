#!/usr/bin/env bash
# Set-up, build, run and test in one place, so the README's two commands work on a fresh Debian 12.
#   scripts/mmplay.sh run    build, then start the player
#   scripts/mmplay.sh test   build, then run the whole test suite
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${MMPLAY_BUILD_DIR:-$here/build}"

# What building needs, and what the tests need on top (their own X server and sound server).
build_pkgs=(cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  libfluidsynth-dev timgm6mb-soundfont libsdl2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-urw-base35 fontconfig)
test_pkgs=(xvfb xauth xdotool x11-utils openbox pulseaudio pulseaudio-utils
  sox ffmpeg imagemagick dbus dbus-x11 at-spi2-core python3 python3-pyatspi python3-numpy
  desktop-file-utils appstream dpkg-dev)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "mmplay: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build() {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${MMPLAY_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  cmake --build "$build"
}

case "${1:-}" in
  run)
    install_missing "${build_pkgs[@]}"
    build
    shift
    cd "${MMPLAY_WORKDIR:-$PWD}"
    exec "$build/mmplay" "$@"
    ;;
  test)
    install_missing "${build_pkgs[@]}" "${test_pkgs[@]}"
    build
    cd "$build"
    rm -f e2e-measured.txt
    set +e
    ctest --output-on-failure -j "$(nproc)" --timeout 600 | tee ctest.log
    status=${PIPESTATUS[0]}
    set -e
    # What the end-to-end suite measured against the real window and sound server,
    # then ctest's own summary again as the closing line.
    if [ -f e2e-measured.txt ]; then
      echo
      echo "end-to-end suite, $(cat e2e-measured.txt)"
      grep -E '^[0-9]+% tests passed' ctest.log || true
    fi
    exit "$status"
    ;;
  *)
    echo "usage: scripts/mmplay.sh run|test" >&2
    exit 2
    ;;
esac
