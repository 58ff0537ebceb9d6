#!/usr/bin/env bash
# The bootstrap's apt_get against the real apt-get over a scratch apt configuration (its own lists,
# dpkg state and cache, no sources), while another process holds one of the locks as apt does.
#   bash scripts/apt_lock_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
holder_pid=
cleanup() {
  [ -z "$holder_pid" ] || kill "$holder_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/lists/partial" "$work/dpkg/updates" "$work/cache/archives/partial" "$work/sources.list.d"
touch "$work/dpkg/status" "$work/sources.list"
cat >"$work/apt.conf" <<EOF
Dir::State::Lists "$work/lists/";
Dir::State::status "$work/dpkg/status";
Dir::Cache "$work/cache/";
Dir::Etc::SourceList "$work/sources.list";
Dir::Etc::SourceParts "$work/sources.list.d/";
EOF
export APT_CONFIG="$work/apt.conf"
sudo_cmd=()
source "$root/scripts/apt_lock.sh"

# The holder's signals live outside the folders apt cleans (an update deletes what it does not know
# in the lists' folder).
held="$work/held"
release="$work/release"
# hold FILE: another process takes FILE's lock as apt and dpkg do (a POSIX record lock) and keeps
# it until $release appears; returns once the lock is held.
hold() {
  rm -f "$held" "$release"
  python3 -c '
import fcntl, os, sys, time
lock = open(sys.argv[1], "a+")
fcntl.lockf(lock, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
while not os.path.exists(sys.argv[3]):
    time.sleep(0.05)
' "$1" "$held" "$release" &
  holder_pid=$!
  until [ -e "$held" ]; do
    kill -0 "$holder_pid" 2>/dev/null || {
      echo "the lock holder ended before it held $1" >&2
      exit 1
    }
    sleep 0.05
  done
}
# release_when_told LOG: lets the holder go once apt_get has said that it waits; an apt_get that
# waits without a word is let through after 20 s, and then fails the check of its words.
release_when_told() {
  local log=$1 tries=400
  until grep -q "waiting for the package manager's lock" "$log" 2>/dev/null || [ "$tries" -eq 0 ]; do
    sleep 0.05
    tries=$((tries - 1))
  done
  touch "$release"
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Each lock that a step takes: apt-get update the lists' lock (which apt's own timeout does not
# cover), an install dpkg's front-end lock and its database lock.
cases=(
  "update|$work/lists/lock|update -qq"
  "install, front end|$work/dpkg/lock-frontend|install -y -qq"
  "install, dpkg|$work/dpkg/lock|install -y -qq"
)
log="$work/log"
for row in "${cases[@]}"; do
  IFS='|' read -r name file args <<<"$row"
  : >"$log"
  hold "$file"
  release_when_told "$log" &
  releaser=$!
  result=0
  # shellcheck disable=SC2086 # the arguments of the row
  apt_get $args >>"$log" 2>&1 || result=$?
  [ -e "$release" ] || fail "$name: apt_get returned while the lock was still held"
  kill "$releaser" 2>/dev/null || true
  wait "$releaser" || true
  touch "$release"
  wait "$holder_pid" || true
  holder_pid=
  [ "$result" -eq 0 ] || fail "$name: apt_get failed ($result) after the lock was let go: $(cat "$log")"
  grep -q "waiting for the package manager's lock: $file, held by python3" "$log" ||
    fail "$name: apt_get did not say what it waits for: $(cat "$log")"
done

# Nothing held: apt runs at once and says nothing of locks.
result=0
apt_get update -qq >"$log" 2>&1 || result=$?
[ "$result" -eq 0 ] || fail "free: apt_get failed ($result): $(cat "$log")"
if grep -q "lock" "$log"; then fail "free: apt_get spoke of a lock: $(cat "$log")"; fi

# A lock that stays held: apt_get gives up after its wait, naming the holder.
hold "$work/lists/lock"
result=0
apt_lock_wait=2 apt_get update -qq >"$log" 2>&1 || result=$?
[ "$result" -ne 0 ] || fail "held: apt_get passed while the lock stayed held"
grep -q "still held after 2 s: $work/lists/lock, held by python3" "$log" ||
  fail "held: no word of the lock that stayed held: $(cat "$log")"
touch "$release"
wait "$holder_pid" || true
holder_pid=

[ "$failures" -eq 0 ] || exit 1
echo "apt_get waited for each lock"
