#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [target...]        smf wave avi by default
#   MMPLAY_FUZZ_SECONDS=600 scripts/fuzz.sh avi
# Each target grows its corpus in the build directory, seeded from
# tests/fuzz/corpus/<target>; crashing inputs land in <build>/findings/<target>/.
# A fixed finding is kept under tests/data/fuzz/<target>/, which the normal
# test run replays (fuzz_replay_test).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${MMPLAY_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${MMPLAY_FUZZ_SECONDS:-60}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(smf wave avi)

cc=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$cc" ]; then
  echo "fuzz.sh: clang++ is needed (apt-get install clang libclang-rt-dev)" >&2
  exit 2
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cc" \
  -DMMPLAY_FUZZ=ON -DMMPLAY_TESTS=OFF -DMMPLAY_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/%/_fuzz}"

# A crash, a sanitizer report (leaks included), a time-out or a nested
# open (abort) stops the run.

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  cp -n "$here/tests/fuzz/corpus/$t/"* "$corpus/"
  echo "fuzz.sh: $t for ${seconds}s"
  "$build/tests/fuzz/${t}_fuzz" "$corpus" -dict="$here/tests/fuzz/chunks.dict" \
    -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 2>"$build/$t.log" || status=1
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+.*DONE|^==[0-9]+==ERROR|^SUMMARY' "$build/$t.log" || true
done
exit "$status"
