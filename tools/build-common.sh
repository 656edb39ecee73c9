# Shared by the build scripts (sourced, not run): the ccache settings and one
# configure of a source tree into a build folder.

ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${DUNA_JOBS:-$(nproc)}

# juce_Time.cpp uses __TIME__, which would defeat ccache without this sloppiness;
# a base folder inside the checkout lets clones in other places share the cache.
export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"

# configure_tree SOURCE_FOLDER BUILD_FOLDER [extra cmake arguments...]
# The body runs in a subshell, so nothing it sets reaches the caller.
configure_tree() (
    source_folder=$1
    build_folder=$2
    shift 2
    cmake -S "$source_folder" -B "$build_folder" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        "$@"
)
