#pragma once
// Processes and the files they hold, read from /proc: the program a process runs (exe), the files
// it maps (maps) and the files it has open (fd), all compared by device and inode. A process is
// held through a process descriptor (pidfd), which keeps naming that one process even when its id
// is given to another after it ends.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/result.h"

namespace larkwell::guard {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the entry at `path` itself (a link is not followed).
std::optional<FileIdentity> identity_of(const std::string& path);

struct FileUser {
  pid_t pid = 0;
  std::uint64_t start_time = 0;  // clock ticks after boot, as /proc/<pid>/stat gives it
  std::string name;              // the file name of its program
};

// Which uses of a file list_file_users counts.
enum class FileUse {
  any,     // running it, mapping it or having it open
  program  // running it: enough when only processes whose program is watched matter
};

// Every process (but this one) that uses one of `files`, in the order of /proc. Processes of other
// users, which this one may not inspect, are not seen. Fails (with its errno) only when /proc
// cannot be listed.
Result<std::vector<FileUser>> list_file_users(const std::vector<FileIdentity>& files,
                                              FileUse use = FileUse::any);

// A process descriptor for `pid`; fails with the errno (ESRCH when no such process runs).
Result<UniqueFd> open_process(pid_t pid);
// Whether the process of `process_fd` has ended; nothing when that cannot be told.
std::optional<bool> process_exited(int process_fd);

// The start time of `pid` from /proc; nothing when it cannot be read.
std::optional<std::uint64_t> process_start_time(pid_t pid);

// Whether `pid` has begun to end: it drops its memory, and with it the link to its program, before
// its descriptor reports the end.
bool process_exiting(pid_t pid);

struct ProcessImage {
  std::string path;  // normalised, empty when unknown
  FileIdentity identity;
};
// The program that `pid` runs; an empty path when it cannot be read.
ProcessImage process_image(pid_t pid);

// Starts `argv` (argv[0] the program's path, never searched) in `folder` as a process of its own,
// not a child of this one: standard input and output on /dev/null, in a new session, with this
// process's environment and no other descriptor. True when the program was started.
bool start_detached(const std::vector<std::string>& argv, const std::string& folder);

}  // namespace larkwell::guard
