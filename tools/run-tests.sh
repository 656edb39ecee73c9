#!/bin/sh
# Installs what is missing, builds everything (plug-in, renderer, tests) and runs
# every test under a virtual X display.
#   tools/run-tests.sh              Release build in build/
#   tools/run-tests.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -eu
. "$(dirname "$0")/build-common.sh"

build_dir=build
extra=""
case "${1:-}" in
    "") ;;
    --sanitize)
        build_dir=build-asan
        extra="-DDUNA_SANITIZE=ON"
        export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
        export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
        ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac

"$ROOT/tools/install-deps.sh"
configure_tree "$ROOT" "$ROOT/$build_dir" $extra
cmake --build "$ROOT/$build_dir" -j"$JOBS"

cd "$ROOT/$build_dir"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j"$JOBS"
