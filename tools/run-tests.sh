#!/bin/sh
# Installs what is missing, builds everything (plug-in, renderer, tests) and runs
# every test under a virtual X display.
#   tools/run-tests.sh              Release build in build/
#   tools/run-tests.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   tools/run-tests.sh --tsan       ThreadSanitizer build in build-tsan/ of the test program only,
#                                   running the tests that drive the processor from several threads
set -eu
. "$(dirname "$0")/build-common.sh"

build_dir=build
extra=""
tsan=false
case "${1:-}" in
    "") ;;
    --sanitize)
        build_dir=build-asan
        extra="-DDUNA_SANITIZE=ON"
        export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
        export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
        ;;
    --tsan)
        build_dir=build-tsan
        tsan=true
        extra="-DDUNA_TSAN=ON -DDUNA_BUILD_BENCHMARKS=OFF"
        # history_size: full stacks for both sides of a reported race.
        export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:history_size=4}"
        ;;
    *) echo "usage: $0 [--sanitize | --tsan]" >&2; exit 2 ;;
esac

"$ROOT/tools/install-deps.sh"
configure_tree "$ROOT" "$ROOT/$build_dir" $extra

if $tsan; then
    # The thread tests: host-thread state calls with the editor open, the
    # preset box's hand-over to the message thread, the audio thread against
    # the message thread's latency announcement.
    cmake --build "$ROOT/$build_dir" -j"$JOBS" --target duna_plugin_tests duna_presets_tests
    cd "$ROOT/$build_dir"
    xvfb-run -a -s "-screen 0 1920x1080x24" tests/duna_plugin_tests \
        --gtest_filter='RealtimeSafety.AudioThread*'
    exec xvfb-run -a -s "-screen 0 1920x1080x24" tests/duna_presets_tests \
        --gtest_filter='HostThreadState.*:PresetBoxTest.HostThread*:PresetManager.Concurrent*'
fi

cmake --build "$ROOT/$build_dir" -j"$JOBS"

cd "$ROOT/$build_dir"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j"$JOBS"
