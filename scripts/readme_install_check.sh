#!/usr/bin/env bash
# The README's own two commands, as a person copies them, in a scratch home: `bash scripts/run.sh`
# (the missing packages, the shipped build, the program started: here on the headless host, and
# ended once it is up), then the install command into that home's ~/.local. What the install lays
# down must then pass the desktops' own tools (desktop-file-validate, appstreamcli validate
# --pedantic with no finding at all) and the checks of desktop/app/data/check_install.cmake, and
# the installed program must start from the prefix and be the version its AppStream description
# names.
# readme_install_check.sh [ROOT]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
readme="$root/README.md"
scratch=$(mktemp -d)
started=""
finish() {
  if [ -n "$started" ] && kill -0 "$started" 2>/dev/null; then
    kill -TERM "$started" 2>/dev/null || true
    wait "$started" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap finish EXIT
fail() {
  echo "readme install check: $*" >&2
  exit 1
}

# The commands stand in the README as indented lines of their own.
run_command=$(sed -n 's/^    \(bash scripts\/run\.sh\)$/\1/p' "$readme" | head -n 1)
install_command=$(sed -n 's/^    \(cmake --install .*\)$/\1/p' "$readme" | head -n 1)
[ -n "$run_command" ] || fail "README.md shows no 'bash scripts/run.sh' line"
[ -n "$install_command" ] || fail "README.md shows no 'cmake --install' line"

# A person's session of its own: nothing of the caller's home, desktop or bus.
home="$scratch/home"
mkdir -p "$home" "$scratch/runtime" "$scratch/tmp"
chmod 0700 "$scratch/runtime"
session=(env -i "PATH=$PATH" "HOME=$home" "XDG_RUNTIME_DIR=$scratch/runtime" "TMPDIR=$scratch/tmp"
  "LANG=C.UTF-8" "LARKWELL_HOST=headless")

# start_until_ready LOG COMMAND...: starts the command in the background (its process becomes the
# program, as run.sh execs it) and waits for the headless host's ready line in LOG.
start_until_ready() {
  local log=$1
  shift
  "$@" >"$log" 2>"$log.err" &
  started=$!
  # A deadline, not a delay: run.sh may have to build the program first.
  local deadline=$((SECONDS + 1800))
  until grep -q '"host":"headless"' "$log"; do
    kill -0 "$started" 2>/dev/null || fail "$* ended before it was up: $(tail -n 20 "$log.err")"
    [ $SECONDS -lt $deadline ] || fail "$* was not up within 30 minutes"
    sleep 0.2
  done
}
# stop: the termination signal a session sends; the program ends in order.
stop() {
  kill -TERM "$started"
  local code=0
  wait "$started" || code=$?
  started=""
  [ $code -eq 0 ] || fail "the program ended with $code at a termination signal"
}

start_until_ready "$scratch/run.out" "${session[@]}" bash -c "cd '$root' && exec $run_command"
stop

(cd "$root" && "${session[@]}" bash -c "$install_command") >"$scratch/install.out" 2>&1 ||
  fail "'$install_command' failed: $(tail -n 20 "$scratch/install.out")"
prefix="$home/.local"

sizes=$(sed -n 's/^set(LARKWELL_ICON_SIZES \(.*\))$/\1/p' "$root/desktop/app/CMakeLists.txt")
[ -n "$sizes" ] || fail "desktop/app/CMakeLists.txt names no icon sizes"
cmake -DPREFIX="$prefix" -DINSTALLED=ON "-DSIZES=${sizes// /;}" -P "$root/desktop/app/data/check_install.cmake"

# The installed program starts from the prefix, and is the version its release names.
start_until_ready "$scratch/installed.out" "${session[@]}" "$prefix/bin/larkwell-desktop"
version=$(node -e '
  const ready = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8").split("\n")[0]);
  fetch(ready.url + "ipc/larkwell_app_info", {
    method: "POST",
    headers: { Authorization: "Bearer " + ready.token, "Content-Type": "application/json" },
    body: "{}",
  })
    .then((answer) => answer.json())
    .then((info) => console.log(info.version));
' "$scratch/installed.out") || fail "the installed program did not answer larkwell_app_info"
stop
released=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$prefix/share/metainfo/com.ostrel.todo.metainfo.xml" | head -n 1)
if [ -z "$version" ] || [ "$version" != "$released" ]; then
  fail "the installed program is version '$version', its AppStream description names '$released'"
fi
echo "readme install check: passed (version $version, installed into a scratch ~/.local)"
