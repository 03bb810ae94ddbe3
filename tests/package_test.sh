#!/usr/bin/env bash
# Builds the Debian package from a finished build, unpacks it into a scratch
# root as dpkg would lay it out, and checks what a desktop needs is there and
# that the installed binary starts and keeps running.
#   tests/package_test.sh BUILD_DIR
set -euo pipefail

build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps appstreamcli; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}

fail=0
check() { echo "FAIL: $*"; fail=1; }

[ "$(dpkg-deb -f "$deb" Version)" = 1.0.0.1 ] || check "version is $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for want in 'libqt6widgets6' 'libavformat' 'libavcodec' 'libswresample' 'libswscale' 'libfluidsynth' \
            'libsdl2-2.0-0' 'qt6-qpa-plugins' 'timgm6mb-soundfont | fluid-soundfont-gm' 'fonts-urw-base35'; do
  [[ $depends == *"$want"* ]] || check "Depends lacks $want: $depends"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/mmplay usr/lib/mmplay/mmplay-devices.so usr/share/applications/mmplay.desktop \
            usr/share/icons/hicolor/32x32/apps/mmplay.png usr/share/icons/hicolor/128x128/apps/mmplay.png \
            usr/share/metainfo/org.mmplay.mmplay.metainfo.xml; do
  [ -s "$root/$file" ] || check "$file is missing"
done
[ -x "$root/usr/bin/mmplay" ] || check "usr/bin/mmplay is not executable"
appstreamcli validate-tree --no-net "$root" || check "the installed tree does not validate"
for elf in usr/bin/mmplay usr/lib/mmplay/mmplay-devices.so; do
  if ldd "$root/$elf" | grep -q 'not found'; then check "libraries of $elf not found: $(ldd "$root/$elf" | grep 'not found')"; fi
done
# The program starts without the media libraries; they come with the devices module.
if ldd "$root/usr/bin/mmplay" | grep -Eq 'libavcodec|libfluidsynth|libSDL2'; then check "usr/bin/mmplay links the media libraries itself"; fi

# It has no way to quit by itself: one that is still running after a moment
# has come up (a missing library, plugin or resource ends it at once).
mkdir "$root/home"
set +e
(cd "$root/home" && QT_QPA_PLATFORM=offscreen MMPLAY_AUDIO=null DBUS_SESSION_BUS_ADDRESS=disabled: \
   timeout -k 2 2 "$root/usr/bin/mmplay" >"$scratch/run.log" 2>&1)
status=$?
set -e
[ $status -eq 124 ] || { check "the installed binary ended with status $status"; cat "$scratch/run.log"; }

[ $fail -eq 0 ] && echo "package $(basename "$deb") installs and starts"
exit $fail
