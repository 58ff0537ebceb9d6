#!/usr/bin/env bash
# clang-tidy over the program's own sources, with the checks of .clang-tidy: every translation unit
# of the libraries and programs in a build's compile database (tests, benchmarks and the fakes
# aside), in parallel. A finding fails the run.
#   bash scripts/tidy.sh <build folder> [jobs]
set -euo pipefail
build=${1:?the build folder with compile_commands.json}
jobs=${2:-$(nproc)}
# The targets whose sources make the program and the install guard.
program='/(larkwell_base|larkwell_core|larkwell_platform|larkwell_platform_dialogs|larkwell_platform_desktop|larkwell_test_seams|larkwell_no_test_seams|tesselcore|larkwell_web_extension|larkwell_app|larkwell-desktop|larkwell_guard|setup-guard)\.dir/'
log=$(mktemp)
trap 'rm -f "$log"' EXIT
result=0
# The build's own warnings are the compiler's to give (-w); a unity translation unit would also show
# warnings between files that are never compiled together otherwise.
run-clang-tidy -quiet -p "$build" -j "$jobs" -extra-arg=-w "$program" >"$log" 2>&1 || result=$?
# The findings alone, without the tool's own progress lines.
grep -v -E '^(Running clang-tidy|clang-tidy(-[0-9]+)? |[0-9]+ warnings?( and [0-9]+ errors?)? generated|Suppressed [0-9]+ warnings|Use -header-filter|$)' "$log" || true
exit "$result"
