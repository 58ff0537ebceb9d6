#!/usr/bin/env bash
# Installs whatever deps/packages.txt lists that this machine lacks. Quiet when nothing is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
list="$root/deps/packages.txt"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
source "$root/scripts/apt_lock.sh"

missing=()
while read -r kind name; do
  [ "$kind" = deb ] || continue
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null || true)
  case "$status" in ii*) ;; *) missing+=("$name") ;; esac
done < <(grep -E '^deb ' "$list")

# A node that did not come from Debian (a newer one on PATH) serves as well: keep it.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  kept=()
  for p in "${missing[@]}"; do
    case "$p" in nodejs|npm) ;; *) kept+=("$p") ;; esac
  done
  missing=("${kept[@]}")
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The npm lines must match package.json: one list, no drift.
front="$root/desktop/frontend"
want=$(grep -E '^npm ' "$list" | awk '{print $2}' | sort)
have=$(node -e '
  const p = require(process.argv[1]);
  const all = { ...p.dependencies, ...p.devDependencies };
  console.log(Object.entries(all).map(([n, v]) => n + "@" + v).sort().join("\n"));
' "$front/package.json" | sort)
if [ "$want" != "$have" ]; then
  echo "bootstrap: deps/packages.txt and desktop/frontend/package.json list different npm packages" >&2
  diff <(echo "$want") <(echo "$have") >&2 || true
  exit 1
fi

stamp="$front/node_modules/.larkwell-lock"
if [ ! -f "$stamp" ] || ! cmp -s "$front/package-lock.json" "$stamp"; then
  echo "bootstrap: installing front-end packages"
  (cd "$front" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$front/package-lock.json" "$stamp"
fi
