#!/usr/bin/env bash
# The benchmark suite: mmplay beside its peers on a private X server and sound
# server, written to docs/performance.md. About 15 minutes; not part of the tests.
#   scripts/bench.sh [--runs N] [--seconds S] [--idle S] [--only startup,cpu,idle,paused,refill,switch,gbench]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${MMPLAY_BUILD_DIR:-$here/build}"

# The peers and what measures them; only the benchmark needs these.
bench_pkgs=(alsa-utils libasound2-plugins sox libsox-fmt-pulse fluidsynth timidity ffmpeg mpv python3-xlib procps)

# Building and the private desktop need what the test command needs.
# shellcheck source=scripts/packages.sh
source "$here/scripts/packages.sh"
install_missing "${build_pkgs[@]}" "${test_pkgs[@]}" "${bench_pkgs[@]}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${MMPLAY_BUILD_TYPE:-RelWithDebInfo}" -DMMPLAY_BENCH=ON >/dev/null
cmake --build "$build"
exec /usr/bin/python3 "$here/bench/peers.py" --build "$build" --out "$here/docs/performance.md" "$@"
