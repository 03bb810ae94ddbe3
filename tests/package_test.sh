#!/usr/bin/env bash
# Builds the Debian package from a finished build, unpacks it into a scratch
# root as dpkg would lay it out, and checks what a desktop needs is there and
# that the installed binary starts and keeps running; lintian, when installed,
# finds nothing to say of it (no error, warning or note).
#   tests/package_test.sh BUILD_DIR APP_ID LICENSE_FILE
set -euo pipefail

build=$1
app_id=$2
license=$3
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
for want in 'libqt6widgets6' 'qt6-wayland' 'libavformat' 'libavcodec' 'libswresample' 'libswscale' 'libfluidsynth' \
            'libsdl2-2.0-0' 'qt6-qpa-plugins' 'timgm6mb-soundfont | fluid-soundfont-gm' 'fonts-urw-base35'; do
  [[ $depends == *"$want"* ]] || check "Depends lacks $want: $depends"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
module=$(cd "$root" && find usr/lib -name mmplay-devices.so)
[ -n "$module" ] || check "mmplay-devices.so is missing"
for file in usr/bin/mmplay "$module" usr/share/man/man1/mmplay.1.gz "usr/share/applications/$app_id.desktop" \
            usr/share/icons/hicolor/32x32/apps/mmplay.png usr/share/icons/hicolor/128x128/apps/mmplay.png \
            "usr/share/metainfo/$app_id.metainfo.xml" usr/share/doc/mmplay/copyright usr/share/doc/mmplay/changelog.gz; do
  [ -s "$root/$file" ] || check "$file is missing"
done
[ -x "$root/usr/bin/mmplay" ] || check "usr/bin/mmplay is not executable"

# One licence throughout: the copyright file's, LICENSE's and the AppStream record's.
copyright=$root/usr/share/doc/mmplay/copyright
if [ -s "$copyright" ]; then
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
    check "the copyright file is not machine-readable"
  grep -q '^License: GPL-3+$' "$copyright" || check "the copyright file does not name GPL-3+"
  head -n 2 "$license" | grep -q 'GNU GENERAL PUBLIC LICENSE' && grep -q 'Version 3, 29 June 2007' "$license" ||
    check "LICENSE is not the GPL version 3"
  grep -q '<project_license>GPL-3.0-or-later</project_license>' "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
    check "the AppStream record names another licence"
fi
gzip -t "$root/usr/share/doc/mmplay/changelog.gz" || check "changelog.gz is not gzip"
[[ $(dpkg-deb -f "$deb" Maintainer) != *.invalid* ]] || check "the maintainer is a made-up address"
appstreamcli validate-tree --no-net "$root" || check "the installed tree does not validate"
for elf in usr/bin/mmplay "$module"; do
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

if command -v lintian >/dev/null; then
  # lintian refuses to run as root unless told it may.
  lintian --allow-root --display-info --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
  # Its notes too: an override is a line of lintian-overrides with its reason above it.
  if grep -Eq '^[EWI]: ' "$scratch/lintian.log"; then check "lintian finds:"; grep -E '^[EWI]: ' "$scratch/lintian.log"; fi
else
  echo "lintian is not installed: its checks are skipped"
fi

[ $fail -eq 0 ] && echo "package $(basename "$deb") installs and starts"
exit $fail
