# Shared by run-main.sh and run-tests.sh (sourced, not run): the ccache settings
# and one configure of the whole project in a given build folder.

ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${DUNA_JOBS:-$(nproc)}

# juce_Time.cpp uses __TIME__, which would defeat ccache without this sloppiness;
# a base folder inside the checkout lets clones in other places share the cache.
export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"

# configure BUILD_DIR [extra cmake arguments...]
configure() {
    build_dir=$1
    shift
    cmake -S "$ROOT" -B "$ROOT/$build_dir" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        "$@"
}
