# Sourced by scripts/bootstrap.sh (and its test).
# apt_get ARGS...: apt-get ARGS, run through the caller's sudo_cmd, that waits while another program
# holds the package manager's locks (a fresh machine's automatic updates, an install in a second
# terminal) instead of failing at once, and says that it waits: for up to apt_lock_wait seconds,
# then it fails naming the holder. apt's own DPkg::Lock::Timeout covers dpkg's locks only, not the
# package lists' lock that `apt-get update` takes, and waits without a word.
apt_lock_wait=${apt_lock_wait:-300}

# The lock files of apt and dpkg, where this machine's apt configuration puts them.
apt_lock_files() {
  local lists='' status='' archives=''
  eval "$(apt-config shell lists Dir::State::lists/d status Dir::State::status/f archives Dir::Cache::archives/d)"
  local admin
  admin=$(dirname "$status")
  printf '%s\n' "${lists%/}/lock" "$admin/lock-frontend" "$admin/lock" "${archives%/}/lock"
}

# Prints the first lock that a process holds, with that process, and fails when none is held.
# apt and dpkg take POSIX record locks, which /proc/locks lists by device and inode.
apt_lock_holder() {
  local file id pid
  while read -r file; do
    [ -e "$file" ] || continue
    id=$(stat -c '%Hd %Ld %i' "$file") || continue
    # shellcheck disable=SC2086 # three numbers
    id=$(printf '%02x:%02x:%d' $id)
    pid=$(awk -v id="$id" '$2 != "->" && $6 == id { print $5; exit }' /proc/locks)
    if [ -n "$pid" ]; then
      echo "$file, held by $(cat "/proc/$pid/comm" 2>/dev/null || echo a process) (pid $pid)"
      return 0
    fi
  done < <(apt_lock_files)
  return 1
}

apt_get() {
  local deadline=$((SECONDS + apt_lock_wait)) holder said=0 result
  while :; do
    while holder=$(apt_lock_holder); do
      if [ "$SECONDS" -ge "$deadline" ]; then
        echo "bootstrap: the package manager's lock is still held after ${apt_lock_wait} s: $holder" >&2
        return 1
      fi
      if [ "$said" -eq 0 ]; then
        echo "bootstrap: waiting for the package manager's lock: $holder" >&2
        said=1
      fi
      sleep 1
    done
    result=0
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 1)) "$@" ||
      result=$?
    [ "$result" -eq 0 ] && return 0
    # Taken again between the look above and apt's own: wait once more. Any other failure is apt's.
    if [ "$SECONDS" -ge "$deadline" ] || ! apt_lock_holder >/dev/null; then return "$result"; fi
  done
}
