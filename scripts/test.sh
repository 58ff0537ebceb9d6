#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers, and runs every test:
# C++ through CTest, the front end through Vitest, end-to-end pages through Playwright.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"

build="$root/build/test"
jobs=$(nproc)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARKWELL_SANITIZE=ON \
  -DLARKWELL_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
ln -sf "$build/compile_commands.json" "$root/compile_commands.json"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export LARKWELL_BUILD_DIR="$build"
status=0

# Every test passes on its first run, also on a loaded machine: a test that needs a second try has
# a fault of its own to find.
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1

front="$root/desktop/frontend"
(cd "$front" && npx vitest run --passWithNoTests) || status=1
(cd "$front" && npx eslint .) || status=1
(cd "$front" && TZ=America/New_York npx vitest run --passWithNoTests) || status=1
if [ -f "$front/e2e/run.mjs" ]; then
  (cd "$front" && node e2e/run.mjs) || status=1
fi

exit $status
