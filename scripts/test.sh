#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers, and runs every test:
# C++ through CTest, the front end through Vitest, end-to-end pages through Playwright.
# Ends with the wall time of each phase.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/test"
front="$root/desktop/frontend"
# LARKWELL_JOBS caps the build and test parallelism on a machine shared with other work.
jobs=${LARKWELL_JOBS:-$(nproc)}

began=$(date +%s)
scratch=$(mktemp -d)
# phase NAME COMMAND...: runs the command and notes its wall time and whether it passed (also when
# it runs in the background); a failed phase fails the run, and the later phases still run.
phase() {
  local name=$1 start end result=0
  shift
  start=$(date +%s%N)
  "$@" || result=$?
  end=$(date +%s%N)
  local tenths=$(((end - start) / 100000000))
  printf '%-28s %6d.%d s  %s\n' "$name" $((tenths / 10)) $((tenths % 10)) \
    "$([ $result -eq 0 ] && echo passed || echo "FAILED ($result)")" >>"$scratch/phases"
  return 0
}
failed() { grep -q FAILED "$scratch/phases" 2>/dev/null; }
summary() {
  echo
  echo "Phases:"
  sed 's/^/  /' "$scratch/phases" 2>/dev/null || true
  printf '  %-28s %6d s\n' "whole run" $(($(date +%s) - began))
  rm -rf "$scratch"
}
trap summary EXIT

phase "install check" "$root/scripts/bootstrap.sh"
failed && exit 1
# The test build is the preset `test` of CMakePresets.json. Its compiler cache is kept in the folder
# (ccache), as the shipped build's is: after a branch is switched back, or a merge has touched
# sources whose text is as it was, they are looked up, not compiled again. A clean folder gains
# nothing from it.
# One translation unit of every 32 sources: each unit parses the standard library, nlohmann-json and
# GoogleTest again and compiles the templates its sources share again (the data core's 88 tests:
# 307 s of CPU in units of 16, 196 s in units of 32, at most 1.9 GB a unit). That each source also
# builds on its own is the "sources alone" phase's to show.
configure() { cmake -S "$root" --preset test >/dev/null; }
phase "configure" configure
failed && exit 1
ln -sf "$build/compile_commands.json" "$root/compile_commands.json"
lint() { (cd "$front" && npx eslint .); }
phase "front-end lint (ESLint)" lint
# Every C++ source as .clang-format lays it out; `git ls-files '*.cpp' '*.h' | xargs clang-format -i`
# mends what this finds.
format_check() { (cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror); }
phase "C++ format (clang-format)" format_check
# Every front-end source (TypeScript and scripts) as desktop/frontend/.prettierrc.json lays it out;
# `npx prettier --write .` in desktop/frontend mends what this finds.
ts_format_check() { (cd "$front" && npx prettier --check --log-level warn .); }
phase "TypeScript format (Prettier)" ts_format_check
phase "build" cmake --build "$build" -j "$jobs"
failed && exit 1
# Every source of a batch compiled on its own, as a build without batches compiles it: inside a
# batch a source also sees the includes and names of the sources before it. It costs about 23
# minutes on 2 cores (2.6 s a source a core, 550 sources), more than the rest of the run, so it
# runs when LARKWELL_ALONE=1 asks for it, and says so when it does not.
if [ "${LARKWELL_ALONE:-0}" = 1 ]; then
  phase "C++ sources alone" python3 "$root/scripts/alone.py" "$build" "$jobs"
else
  echo "C++ sources alone: not run (LARKWELL_ALONE=1 runs it; python3 scripts/alone.py build/test alone)"
fi
# clang-tidy over the program's own sources (.clang-tidy has the checks); a finding fails the run.
phase "C++ lint (clang-tidy)" bash "$root/scripts/tidy.sh" "$build" "$jobs"
# The program a person runs: scripts/run.sh's own build (build/release), which the smoke phase runs.
source "$root/scripts/release_build.sh"
phase "shipped build" release_build "$root" "$jobs"
# The tests and benchmarks optimised, with the shipped build's flags (-O2) in a folder of their own
# (a build with tests gives larkwell-desktop the test seams, which the shipped one must not have):
# GCC reports some faults, such as a possible null dereference, only where inlining at -O2 brings a
# caller's values into the callee, and the test build is -O0. The program's own objects come from
# the shipped build's compiler cache; the tests and benchmarks, which run nowhere else at -O2, are
# compiled in units of 32 and without debug information (the preset `optimised`). The fuzz targets
# are the test build's.
optimised_tests() {
  cmake -S "$root" --preset optimised >/dev/null && cmake --build "$root/build/optimised" -j "$jobs"
}
phase "optimised tests (-O2)" optimised_tests

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export LARKWELL_BUILD_DIR="$build"
# Tesseract's OpenMP teams wait for each other at every barrier: with several recognitions at once
# on a loaded machine each waited for cores the others held (twelve OCR test runs side by side:
# 116 s, and 8 s with one thread each).
export OMP_THREAD_LIMIT=${OMP_THREAD_LIMIT:-1}

# The shipped program as a person gets it: the program tests named AsShipped run against it (on the
# headless host the ready line, a create and a list; on the desktop host under an X server of their
# own the main window, the ball and the first card; each termination signal answered by an orderly
# end, every thread of it blocking those signals).
smoke() {
  LARKWELL_DESKTOP_PROGRAM="$root/build/release/desktop/app/larkwell-desktop" \
    "$build/desktop/app/larkwell_app_tests" --gtest_filter='*.AsShipped*' --gtest_brief=1
}
phase "smoke (shipped program)" smoke
# The README's own commands as a person copies them: run.sh, then the install command into a
# scratch home, checked as the desktops check it, and the installed program started from there.
phase "install (README's commands)" bash "$root/scripts/readme_install_check.sh" "$root"

# Every test passes on its first run, also on a loaded machine: a test that needs a second try has
# a fault of its own to find. Two tests a core: many of them wait on a child program, a server or an
# X server more than they compute (on 2 cores, 243 s with two at once, 171 s with four).
phase "C++ tests (CTest)" ctest --test-dir "$build" --output-on-failure -j $((jobs * 2)) --timeout 600

# The two Vitest runs (the machine's time zone, and one west of UTC) run side by side; their
# output follows once both have ended.
vitest_in() {
  local zone=$1 log=$2
  if [ -n "$zone" ]; then
    (cd "$front" && TZ=$zone npx vitest run --passWithNoTests) >"$log" 2>&1
  else
    (cd "$front" && npx vitest run --passWithNoTests) >"$log" 2>&1
  fi
}
phase "Vitest" vitest_in "" "$scratch/vitest.log" &
vitest_local=$!
phase "Vitest (America/New_York)" vitest_in America/New_York "$scratch/vitest-new-york.log" &
vitest_west=$!
wait $vitest_local $vitest_west
cat "$scratch/vitest.log" "$scratch/vitest-new-york.log"

e2e() { (cd "$front" && node e2e/run.mjs); }
phase "end-to-end specs" e2e

failed && exit 1
exit 0
