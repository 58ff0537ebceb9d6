#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/text.h"

namespace larkwell::platform {

namespace {

constexpr std::string_view kDeleted = " (deleted)";

// The target of /proc/<pid>/exe, or the errno of the failure.
Result<std::string> exe_path(pid_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string target(4096, '\0');
  ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n < 0) return fail_errno("cannot read " + link, errno);
  target.resize(static_cast<std::size_t>(n));
  // A program replaced since it started still names its file.
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted))
    target.resize(target.size() - kDeleted.size());
  return target;
}

std::string file_name(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool gone(int err) { return err == ENOENT || err == ESRCH; }

}  // namespace

Result<std::string> process_image_name(pid_t pid) {
  if (pid <= 0) return fail("no process");
  LARKWELL_TRY(std::string path, exe_path(pid));
  return to_lowercase(file_name(path));
}

Result<bool> program_may_be_running(std::string_view image_name, pid_t skip) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return fail_errno("cannot list the processes", errno);
  // The kernel keeps the first 15 bytes of a program's file name as the process's name.
  const std::string_view short_name = image_name.substr(0, 15);
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(proc.get());
    if (!entry) {
      if (errno != 0) return fail_errno("cannot list the processes", errno);
      return false;
    }
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*entry->d_name == '\0' || *end != '\0' || pid <= 0 || pid == skip) continue;
    const std::string comm_path = "/proc/" + std::to_string(pid) + "/comm";
    int fd = ::open(comm_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (gone(errno)) continue;
      return true;
    }
    char comm[64] = {};
    ssize_t n = ::read(fd, comm, sizeof comm - 1);
    ::close(fd);
    if (n < 0) {
      if (gone(errno)) continue;
      return true;
    }
    std::string_view name(comm, static_cast<std::size_t>(n));
    if (name.ends_with('\n')) name.remove_suffix(1);
    if (!same_ascii_case_blind(name, short_name)) continue;
    if (image_name.size() <= 15) return true;
    auto path = exe_path(static_cast<pid_t>(pid));
    if (!path) {
      if (gone(path.error().os_errno)) continue;
      return true;  // another user's process of that name: it cannot be ruled out
    }
    if (same_ascii_case_blind(file_name(*path), image_name)) return true;
  }
}

}  // namespace larkwell::platform
