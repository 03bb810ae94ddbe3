#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [--parallel] [target...]   smf wave avi media subtitles open by default
#   MMPLAY_FUZZ_SECONDS=1800 scripts/fuzz.sh --parallel
# --parallel runs the targets at once, one process each; otherwise one after
# the other. Each target grows its corpus in the build directory, seeded from
# tests/fuzz/corpus/<target>; crashing inputs land in <build>/findings/<target>/.
# The fuzzers' own output goes to MMPLAY_FUZZ_LOG_DIR (a scratch folder in
# TMPDIR by default, never the source tree): the targets close their stdout
# and stderr and FFmpeg's log is off, so it holds libFuzzer's lines alone.
# A fixed finding is kept under tests/fuzz/corpus/<target>/, which the normal
# test run replays (fuzz_replay_test).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${MMPLAY_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${MMPLAY_FUZZ_SECONDS:-60}"
logs="${MMPLAY_FUZZ_LOG_DIR:-${TMPDIR:-/tmp}/mmplay-fuzz-logs}"
parallel=0
if [ "${1:-}" = --parallel ]; then
  parallel=1
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(smf wave avi media subtitles open)

cc=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$cc" ]; then
  echo "fuzz.sh: clang++ is needed (apt-get install clang libclang-rt-dev)" >&2
  exit 2
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cc" \
  -DMMPLAY_FUZZ=ON -DMMPLAY_TESTS=OFF -DMMPLAY_BENCH=OFF >/dev/null
cmake --build "$build" -j "${MMPLAY_FUZZ_BUILD_JOBS:-4}" --target "${targets[@]/%/_fuzz}"

# The whole open path reads every format, so it takes every format's words.
dict_of() {
  if [ "$1" = open ]; then
    cat "$here"/tests/fuzz/{wave,smf,avi,media}.dict >"$build/open.dict"
    echo "$build/open.dict"
  else
    echo "$here/tests/fuzz/$1.dict"
  fi
}

# A crash, a sanitizer report (leaks included), a time-out or a nested
# open (abort) stops that target's run.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$logs"
# Subtitle files reach their limits only at megabytes (a cue of 16 KB, a file
# of 16 MB), so that target takes inputs up to 20 MB; the others stay small.
max_len_of() { [ "$1" = subtitles ] && echo $((20 * 1024 * 1024)) || echo 65536; }
run() {
  local t=$1 corpus="$build/corpus/$1" findings="$build/findings/$1"
  mkdir -p "$corpus" "$findings"
  cp -n "$here/tests/fuzz/corpus/$t/"* "$corpus/"
  "$build/tests/fuzz/${t}_fuzz" "$corpus" -dict="$(dict_of "$t")" \
    -max_total_time="$seconds" -max_len="$(max_len_of "$t")" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
    -artifact_prefix="$findings/" -print_final_stats=1 2>"$logs/$t.log"
}
summary() {
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+.*DONE|^==[0-9]+==ERROR|^SUMMARY' \
    "$logs/$1.log" || true
}

status=0
if [ "$parallel" = 1 ]; then
  declare -A pids
  for t in "${targets[@]}"; do
    echo "fuzz.sh: $t for ${seconds}s, log $logs/$t.log"
    run "$t" &
    pids[$t]=$!
  done
  for t in "${targets[@]}"; do
    wait "${pids[$t]}" || status=1
    echo "fuzz.sh: $t"
    summary "$t"
  done
else
  for t in "${targets[@]}"; do
    echo "fuzz.sh: $t for ${seconds}s, log $logs/$t.log"
    run "$t" || status=1
    summary "$t"
  done
fi
exit "$status"
