#!/usr/bin/env bash
# Long fuzz runs: each fuzz target (or those named) for SECONDS (default 600) from a fresh random
# seed, over a growing corpus of its own in the test build folder. The test command runs the same
# targets over the kept corpus and a bounded number of new inputs only.
#   scripts/fuzz.sh [--seconds N] [target ...]
# A crashing input is left in build/test/desktop/todo-core/fuzz/ as crash-<hash>; add it to
# desktop/todo-core/fuzz/corpus/ once the fault is mended, so that every test run tries it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${LARKWELL_BUILD_DIR:-$root/build/test}"
seconds=600
if [ "${1:-}" = "--seconds" ]; then seconds=$2; shift 2; fi

"$root/scripts/bootstrap.sh"
# The fuzz targets are the test build's (the preset `test`), in its folder unless LARKWELL_BUILD_DIR names another.
cmake -S "$root" --preset test -B "$build" >/dev/null
cmake --build "$build" --target larkwell_fuzz
fuzz_build="$build/desktop/todo-core/fuzz"
source_dir="$root/desktop/todo-core/fuzz"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find "$fuzz_build" -maxdepth 1 -type f -executable -name '*_fuzz' -printf '%f\n' | sort)
fi
status=0
for target in "${targets[@]}"; do
  corpus="$fuzz_build/long-corpus-$target"
  mkdir -p "$corpus"
  echo "== $target for $seconds s"
  "$fuzz_build/$target" "$corpus" "$source_dir/corpus" -max_total_time="$seconds" -max_len=8192 \
    -rss_limit_mb=2048 -timeout=10 -dict="$source_dir/json.dict" -artifact_prefix="$fuzz_build/" \
    -print_final_stats=1 || status=1
done
exit $status
