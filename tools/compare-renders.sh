#!/bin/sh
# Checks that this checkout sounds exactly like another revision (default: main).
# Both are built and play the demo clip through the plug-in at the table of
# settings in tools/render-check; every setting's fingerprint (each output
# sample, the meters and the latency after every block) must be equal.
#
#   tools/compare-renders.sh [REV]
#
# The revision's tree is exported to build-ref/src and built there, with this
# checkout's render-check, so both sides run the same table; its fingerprints
# are kept per commit in build-ref/<commit>.txt. On a difference, rerun both
# binaries with --dump FOLDER --only NAME to measure it.
set -eu
. "$(dirname "$0")/build-common.sh"

rev=${1:-main}
commit=$(git -C "$ROOT" rev-parse --verify "$rev^{commit}")
refdir="$ROOT/build-ref"
reference="$refdir/$commit.txt"

if [ ! -f "$reference" ]; then
    src="$refdir/src"
    mkdir -p "$src"
    find "$src" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
    git -C "$ROOT" archive "$commit" | tar -x -C "$src"
    rm -rf "$src/tools/render-check"
    cp -r "$ROOT/tools/render-check" "$src/tools/render-check"
    grep -q 'add_subdirectory(tools/render-check)' "$src/CMakeLists.txt" \
        || echo 'add_subdirectory(tools/render-check)' >> "$src/CMakeLists.txt"

    # A base folder at the exported tree lets it share the cache with checkouts.
    (
        export CCACHE_BASEDIR="$src"
        configure_tree "$src" "$src/build" -DDUNA_BUILD_TESTS=OFF -DDUNA_BUILD_BENCHMARKS=OFF > /dev/null
        cmake --build "$src/build" -j"$JOBS" --target duna-render-check > /dev/null
    )
    "$src/build/tools/render-check/duna-render-check" > "$reference.partial"
    mv "$reference.partial" "$reference"
fi

configure_tree "$ROOT" "$ROOT/build" > /dev/null
cmake --build "$ROOT/build" -j"$JOBS" --target duna-render-check > /dev/null
"$ROOT/build/tools/render-check/duna-render-check" > "$ROOT/build/renders.txt"

if diff -u "$reference" "$ROOT/build/renders.txt"; then
    echo "identical to $rev ($commit): $(wc -l < "$reference") settings"
else
    echo "DIFFERENT from $rev ($commit)" >&2
    exit 1
fi
