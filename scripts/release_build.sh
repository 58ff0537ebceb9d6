# Sourced by scripts/run.sh, which starts the program built here, and by scripts/test.sh, whose smoke
# phase runs it: one configuration and one folder, so that the program a person runs is the program
# the tests passed.
# release_configure ROOT FOLDER CMAKE-ARGS...: configures ROOT/build/FOLDER with the shipped build's
# flags and compiler cache (scripts/test.sh's build/optimised has them too).
release_configure() {
  local root=$1 folder=$2
  shift 2
  # One translation unit of every 16 sources, as the test build has: the optimised build spent most
  # of its time on the headers each source parses again (10 CPU minutes instead of 27; on two cores
  # of a busy machine 10 min instead of 45).
  # A compiler cache kept in build/release (ccache): after a branch is switched back, or a merge has
  # touched sources whose text is as it was, they are looked up, not compiled again (on 2 cores the
  # whole program then takes 1 min). A clean folder gains nothing from it. Paths under ROOT are
  # hashed relative to it and the folder not at all, so that another folder with the same flags
  # finds the program's objects compiled here.
  local cache="env;CCACHE_DIR=$root/build/release/ccache;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;ccache"
  cmake -S "$root" -B "$root/build/$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKWELL_WERROR=ON \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DCMAKE_C_COMPILER_LAUNCHER="$cache" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$cache" "$@" >/dev/null
}
# release_build ROOT JOBS: configures ROOT/build/release (optimised, no tests, no benchmarks) and
# builds there larkwell-desktop and what its install lays down (the icon theme's pictures), and
# only those: `cmake --install build/release` after it installs the whole program.
release_build() {
  local root=$1 jobs=$2
  release_configure "$root" release -DLARKWELL_TESTS=OFF -DLARKWELL_BENCHMARKS=OFF &&
    cmake --build "$root/build/release" -j "$jobs" --target larkwell_shipped
}
