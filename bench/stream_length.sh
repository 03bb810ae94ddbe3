#!/usr/bin/env bash
# Makes a 1 GB MPEG-2 elementary stream (a container that tells no length) in
# a scratch directory, runs bench/stream_length_bench on it and removes it.
#   bench/stream_length.sh [BUILD_DIR] [benchmark options]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${1:-$here/build}"
shift || true
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One minute of 720x576 at 20 Mbit/s, about 51 MB, then 21 copies end to end:
# an elementary stream stays one when its pieces are joined.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=720x576:r=25:d=60 -c:v mpeg2video -b:v 20M -maxrate 20M \
  -bufsize 4M "$scratch/piece.m2v"
for _ in $(seq 21); do cat "$scratch/piece.m2v"; done >"$scratch/stream.m2v"
rm "$scratch/piece.m2v"
echo "stream: $(stat -c %s "$scratch/stream.m2v") bytes, $((21 * 60)) s"
MMPLAY_BENCH_STREAM="$scratch/stream.m2v" "$build/bench/stream_length_bench" "$@"
