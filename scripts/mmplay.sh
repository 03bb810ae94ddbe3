#!/usr/bin/env bash
# Set-up, build, run and test in one place, so the README's two commands work on a fresh Debian 12.
#   scripts/mmplay.sh run    build, then start the player
#   scripts/mmplay.sh test   build, then run the whole test suite
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${MMPLAY_BUILD_DIR:-$here/build}"

# shellcheck source=scripts/packages.sh
source "$here/scripts/packages.sh"

build() {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${MMPLAY_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  cmake --build "$build"
}

# The suite again under sanitizers, in a build directory of its own:
#   sanitized NAME SANITIZERS CTEST_REGEX TARGET...
# Prints one summary line; its exit status is ctest's.
sanitized() {
  local name=$1 sanitizers=$2 regex=$3
  shift 3
  local dir="$build-$name" start=$SECONDS
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMMPLAY_SANITIZE="$sanitizers" \
    -DMMPLAY_BENCH=OFF >/dev/null
  cmake --build "$dir" --target "$@" >"$dir/build.log" 2>&1 || { tail -n 40 "$dir/build.log"; return 1; }
  local rc=0
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 600 -E '^e2e$' -R "$regex" >ctest.log 2>&1) || rc=$?
  [ "$rc" -eq 0 ] || grep -B2 -A60 -E 'ERROR: |runtime error:|WARNING: ThreadSanitizer|Failed|\*\*\*' "$dir/ctest.log" | head -n 200
  echo "$name ($sanitizers, $((SECONDS - start)) s with its build): $(grep -E '^[0-9]+% tests passed' "$dir/ctest.log" || echo 'no summary')"
  return "$rc"
}

# Every report stops its test: a sanitizer finding fails the suite.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# die_after_fork=0: the tests make fixtures with the ffmpeg command line, and
# QProcess's vfork-style start (on a helper thread, see tests/run_program.h)
# leaves TSan believing the process forked while it had threads.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$here/tests/tsan.supp}"
# The playback tests: the ones with threads of their own.
playback_tests=(audio_engine_test wave_audio_test sequencer_test avi_video_test unit1_test)
playback_regex='^(AudioEngine|WaveAudioTest|Sequencer|SequencerSource|AviVideo|Unit1Test|Unit1AviTest)\.'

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
    # The sanitizer suites cost two more builds: CI runs them, a local run
    # when asked (MMPLAY_SANITIZERS=1), so that the everyday command stays quick.
    more=false
    if [ "${CI:-}" = true ] || [ "${MMPLAY_SANITIZERS:-}" = 1 ]; then
      echo
      more=true
      sanitized asan address,undefined '.' all || status=1
      sanitized tsan thread "$playback_regex" "${playback_tests[@]}" || status=1
    fi
    set -e
    # What the end-to-end suite measured against the real window and sound server,
    # then ctest's own summary again as the closing line.
    if [ -f e2e-measured.txt ]; then
      echo
      echo "end-to-end suite, $(cat e2e-measured.txt)"
      more=true
    fi
    if $more; then grep -E '^[0-9]+% tests passed' ctest.log || true; fi
    exit "$status"
    ;;
  *)
    echo "usage: scripts/mmplay.sh run|test" >&2
    exit 2
    ;;
esac
