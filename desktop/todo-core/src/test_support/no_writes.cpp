#include "test_support/no_writes.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace larkwell::test {

namespace fs = std::filesystem;

namespace {

struct Capabilities {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
};

constexpr unsigned kOverridingModes =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

}  // namespace

ReadOnlyTree::ReadOnlyTree(fs::path root) : root_(std::move(root)) {
  std::vector<fs::path> paths{root_};
  for (const auto& entry : fs::recursive_directory_iterator(root_)) paths.push_back(entry.path());
  // Deepest first, so that a folder keeps its write permission until its contents are done.
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    const fs::file_status status = fs::symlink_status(*it);
    if (fs::is_symlink(status)) continue;
    modes_.emplace_back(*it, status.permissions());
    fs::permissions(*it, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  if (::geteuid() == 0) {
    Capabilities caps;
    if (::syscall(SYS_capget, &caps.header, caps.data) == 0) {
      caps.data[0].effective &= ~kOverridingModes;
      capabilities_dropped_ = ::syscall(SYS_capset, &caps.header, caps.data) == 0;
    }
  }
}

ReadOnlyTree::~ReadOnlyTree() {
  if (capabilities_dropped_) {
    Capabilities caps;
    if (::syscall(SYS_capget, &caps.header, caps.data) == 0) {
      caps.data[0].effective |= caps.data[0].permitted & kOverridingModes;
      (void)::syscall(SYS_capset, &caps.header, caps.data);
    }
  }
  // Folders last, as they were first made read-only last.
  for (auto it = modes_.rbegin(); it != modes_.rend(); ++it) {
    std::error_code ignored;
    fs::permissions(it->first, it->second, fs::perm_options::replace, ignored);
  }
}

bool ReadOnlyTree::refuses_writes() const {
  const fs::path probe = root_ / ".write-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  }
  return errno == EACCES || errno == EROFS || errno == EPERM;
}

NoRoomToGrow::NoRoomToGrow() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved_signal_);
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  rlimit none = saved_;
  none.rlim_cur = 0;
  active_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
}

void NoRoomToGrow::end() {
  if (!active_) return;
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  ::sigaction(SIGXFSZ, &saved_signal_, nullptr);
  active_ = false;
}

}  // namespace larkwell::test
