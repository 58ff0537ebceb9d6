#!/usr/bin/env bash
# Installs what is missing, builds larkwell-desktop and starts it with the per-user data folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"

source "$root/scripts/release_build.sh"
release_build "$root" "$(nproc)"
exec "$root/build/release/desktop/app/larkwell-desktop" "$@"
