#!/usr/bin/env bash
# Installs what is missing, builds larkwell-desktop and starts it with the per-user data folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKWELL_TESTS=OFF \
  -DLARKWELL_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target larkwell-desktop
exec "$build/desktop/app/larkwell-desktop" "$@"
