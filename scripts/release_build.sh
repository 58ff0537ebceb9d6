# Sourced by scripts/run.sh, which starts the program built here, and by scripts/test.sh, whose smoke
# phase runs it: one configuration and one folder, so that the program a person runs is the program
# the tests passed.
# release_build ROOT JOBS: configures ROOT/build/release (optimised, no tests, no benchmarks) and
# builds larkwell-desktop there, and only it.
release_build() {
  local root=$1 jobs=$2
  local build="$root/build/release"
  # One translation unit of every 16 sources, as the test build has: the optimised build spent most
  # of its time on the headers each source parses again (10 CPU minutes instead of 27; on two cores
  # of a busy machine 10 min instead of 45).
  # A compiler cache kept in the folder (ccache): after a branch is switched back, or a merge has
  # touched sources whose text is as it was, they are looked up, not compiled again (on 2 cores the
  # whole program then takes 1 min). A clean folder gains nothing from it.
  local cache="env;CCACHE_DIR=$build/ccache;ccache"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKWELL_TESTS=OFF \
    -DLARKWELL_BENCHMARKS=OFF -DLARKWELL_WERROR=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
    -DCMAKE_C_COMPILER_LAUNCHER="$cache" -DCMAKE_CXX_COMPILER_LAUNCHER="$cache" >/dev/null &&
    cmake --build "$build" -j "$jobs" --target larkwell-desktop
}
