#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs
# each of them, niced, for the given number of seconds (default 60), both at
# once. Findings land in <build>/findings; the exit status is non-zero when a
# target found something.
#
#   tools/run-fuzz.sh [SECONDS]
#   DUNA_FUZZ_BUILD=<folder> DUNA_FUZZ_JOBS=<n> tools/run-fuzz.sh 600
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DUNA_FUZZ_BUILD:-$root/build-fuzz}"
jobs="${DUNA_FUZZ_JOBS:-4}"
targets=(state_blob preset_file)

launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDUNA_FUZZ=ON -DDUNA_BUILD_BENCHMARKS=OFF "${launcher[@]}" > "$build/configure.log"
nice cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/findings"
pids=()
for target in "${targets[@]}"; do
    # The working corpus grows in the build folder; the committed seeds stay as they are.
    mkdir -p "$build/corpus/$target"
    nice -n 10 "$build/tests/fuzz/fuzz_$target" \
        -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target-" \
        "$build/corpus/$target" "$root/tests/fuzz/corpus/$target" \
        > "$build/fuzz_$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    if wait "${pids[$i]}"; then
        echo "fuzz_${targets[$i]}: no finding in ${seconds} s ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$build/fuzz_${targets[$i]}.log" || true))"
    else
        echo "fuzz_${targets[$i]}: FINDING, see $build/fuzz_${targets[$i]}.log and $build/findings"
        status=1
    fi
done
exit "$status"
