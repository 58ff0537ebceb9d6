# Sourced by scripts/run.sh, which starts the program built here, and by scripts/test.sh, whose smoke
# phase runs it: one configuration and one folder, so that the program a person runs is the program
# the tests passed. The configuration is the preset `release` of CMakePresets.json, whose flags
# scripts/test.sh's build/optimised shares (the hidden preset `shipped-flags`):
# - one translation unit of every 16 sources: the optimised build spent most of its time on the
#   headers each source parses again (10 CPU minutes instead of 27; on two cores of a busy machine
#   10 min instead of 45);
# - a compiler cache kept in build/release (ccache): after a branch is switched back, or a merge has
#   touched sources whose text is as it was, they are looked up, not compiled again (on 2 cores the
#   whole program then takes 1 min). A clean folder gains nothing from it. Paths under the source
#   folder are hashed relative to it and the build folder not at all, so that another folder with
#   the same flags finds the program's objects compiled here.
# release_build ROOT JOBS: configures ROOT/build/release (optimised, no tests, no benchmarks) and
# builds there larkwell-desktop and what its install lays down (the icon theme's pictures), and
# only those: `cmake --install build/release` after it installs the whole program.
release_build() {
  local root=$1 jobs=$2
  cmake -S "$root" --preset release >/dev/null &&
    cmake --build "$root/build/release" -j "$jobs" --target larkwell_shipped
}
