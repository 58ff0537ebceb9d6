#include "guard/preflight.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/clock.h"
#include "base/os_error.h"
#include "base/win32_error.h"
#include "guard/file_version.h"
#include "guard/guard_failures.h"
#include "guard/guard_log.h"
#include "guard/guard_paths.h"
#include "guard/process_scan.h"
#include "guard/unfinished_step.h"

namespace larkwell::guard {

namespace {

constexpr int kRuntimeDepthLimit = 16;
constexpr std::size_t kWatchListLimit = 4096;
constexpr std::size_t kProcessListLimit = 4096;
constexpr std::size_t kOwnerLineLimit = 128;
constexpr std::chrono::milliseconds kCheckInterval{100};
constexpr std::chrono::milliseconds kWaitLimit{30000};

std::uint32_t win32(int errno_value) {
  return static_cast<std::uint32_t>(win32_error_from_errno(errno_value));
}

class DirCloser {
 public:
  explicit DirCloser(DIR* dir) : dir_(dir) {}
  ~DirCloser() {
    if (dir_) ::closedir(dir_);
  }
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;

 private:
  DIR* dir_;
};

struct ReadyCheck {
  bool ready = false;
  bool main_program = false;
};

// One readiness check: the installer still waits, no watched process runs and every file opens
// for writing.
Result<ReadyCheck> check_ready(GuardContext& context, const std::vector<PayloadFile>& payload) {
  if (!installer_running(context)) return kInstallerGone.error();
  LARKWELL_TRY(BlockingScan scan, find_blocking_processes(context));
  const bool writable = probe_write_access(context, payload);  // also when blocked
  if (scan.blocked && writable) context.last_error = kErrorSharingViolation;
  return ReadyCheck{!scan.blocked && writable, scan.main_program};
}

// Asks the running main program to exit: its own executable, started once more with the switch and
// the installer's process id, hands the request to it and ends. Nothing is read back.
void request_cooperative_exit(GuardContext& context) {
  if (!installer_running(context) || !supports_safe_exit(context.main_program_path)) return;
  const std::vector<std::string> argv = {context.main_program_path, kSafeExitSwitch,
                                         std::to_string(context.installer_pid)};
  // A start that fails is silent: the wait goes on as usual.
  if (start_detached(argv, context.install_root)) append_log_line(context, "cooperative-exit-requested");
}

// One line for each process that holds the current target, when there are 1 to 128.
void log_lock_owners(GuardContext& context) {
  if (context.current_target.empty()) return;
  const std::optional<FileIdentity> target = identity_of(context.current_target);
  if (!target) return;
  Result<std::vector<FileUser>> owners = list_file_users({*target});
  if (!owners || owners->empty() || owners->size() > kOwnerLineLimit) return;
  for (const FileUser& owner : *owners) {
    append_log_line(context, "ownerPid=" + std::to_string(owner.pid) + "; ownerName=" + owner.name);
  }
}

void warn_user(const GuardContext& context, const GuardServices& services, const std::string& text) {
  if (context.silent || !installer_running(context)) return;
  if (services.warn) services.warn(text);
}

Result<int> wait_for_release(GuardContext& context, const std::vector<PayloadFile>& payload,
                             const GuardServices& services) {
  LARKWELL_TRY(ReadyCheck first, check_ready(context, payload));
  if (first.ready) return 0;
  // The only request of a preflight: right after the first failed check, never from the loop.
  if (first.main_program) request_cooperative_exit(context);
  const MonotonicTime deadline = monotonic_now() + kWaitLimit;
  do {
    services.sleep(kCheckInterval);
    LARKWELL_TRY(ReadyCheck check, check_ready(context, payload));
    if (check.ready) return 0;
    // A hard error (access denied, a link on the way) will not go away by waiting.
    if (context.last_error != 0 && context.last_error != kErrorSharingViolation &&
        context.last_error != kErrorLockViolation) {
      break;
    }
  } while (monotonic_now() < deadline);
  append_log_line(context, "preflight-blocked-before-write");
  log_lock_owners(context);
  warn_user(context, services, blocked_message(context));
  return 2;
}

Result<int> preflight_steps(GuardContext& context, const std::string& root_argument,
                            const std::string& manifest_path, const GuardServices& services) {
  LARKWELL_TRY(std::string root, full_path(root_argument));
  if (root.size() <= 1 || !is_reparse_free(root)) return kInvalidInstallationRoot.error();
  context.install_root = root;
  context.main_program_path = member_path(root, kMainProgramMember);
  context.watch_list = {context.main_program_path};
  LARKWELL_TRY_STATUS(scan_private_runtime(context, member_path(root, kPrivateRuntimeFolder), 0));
  LARKWELL_TRY(std::vector<PayloadFile> payload, read_payload_manifest(manifest_path, root));
  return wait_for_release(context, payload, services);
}

// The installer's process id as the standard unsigned conversion reads it: leading white space
// and a sign pass; nothing after the digits, no 0, nothing above 32 bits.
std::optional<std::uint32_t> parse_installer_pid(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(begin, &end, 10);
  if (end == begin || *end != '\0' || errno == ERANGE || value == 0 || value > UINT32_MAX)
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

int run_preflight(GuardContext& context, UniqueFd& installer, const std::string& install_root,
                  const std::string& manifest_path, const std::string& installer_pid,
                  const GuardServices& services) {
  // Nothing is logged or shown before the installer is known to run.
  const std::optional<std::uint32_t> pid = parse_installer_pid(installer_pid);
  if (!pid || *pid > static_cast<std::uint32_t>(INT_MAX)) return 2;
  Result<UniqueFd> handle = open_process(static_cast<pid_t>(*pid));
  if (!handle || process_exited(handle->get()) != false) return 2;
  installer = std::move(*handle);
  context.installer_pid = *pid;
  context.installer_handle = installer.get();
  context.log_path = log_path_for(*pid);

  Error failure;  // an exception is a failure without a text
  try {
    Result<int> code = preflight_steps(context, install_root, manifest_path, services);
    if (code) return *code;
    failure = std::move(code).error();
  } catch (...) {
  }
  // A failure without a text is logged without a reason.
  append_log_line(context, failure.message.empty()
                               ? std::string("preflight-error-before-write")
                               : "preflight-error-before-write; reason=" + std::string(reason_code(failure)));
  warn_user(context, services, std::string(kErrorMessage));
  return 2;
}

Status scan_private_runtime(GuardContext& context, const std::string& folder, int depth) {
  if (depth > kRuntimeDepthLimit || context.watch_list.size() > kWatchListLimit || !is_reparse_free(folder)) {
    return kInvalidPrivateRuntime.error();
  }
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (is_absent(errno)) return {};  // no private runtime
    return kRuntimeEnumerationUnreadable.error();
  }
  DirCloser closer(dir);
  while (true) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) return kRuntimeEnumerationIncomplete.error();
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + std::string(name);
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (is_absent(errno)) continue;  // gone meanwhile
      return kRuntimeEnumerationIncomplete.error();
    }
    if (S_ISLNK(st.st_mode)) return kLinkedPrivateRuntime.error();
    if (S_ISDIR(st.st_mode)) {
      LARKWELL_TRY_STATUS(scan_private_runtime(context, path, depth + 1));
    } else if (has_exe_suffix(name)) {
      context.watch_list.push_back(path);
    }
  }
}

Result<BlockingScan> find_blocking_processes(GuardContext& context) {
  BlockingScan scan;
  std::vector<FileIdentity> watched;
  std::optional<FileIdentity> main_program;
  for (const std::string& path : context.watch_list) {
    Result<struct stat> st = stat_no_follow(path);
    if (!st) {
      if (is_absent(st.error().os_errno)) continue;
      context.last_error = win32(st.error().os_errno);
      return kProcessEnumeration.error();
    }
    if (S_ISDIR(st->st_mode) || S_ISLNK(st->st_mode)) return kReparseTargetRejected.error();
    const FileIdentity id{st->st_dev, st->st_ino};
    watched.push_back(id);
    if (path == context.main_program_path) main_program = id;
  }
  if (watched.empty()) return scan;

  // A process counts only when its program is a watched file, so the processes that merely map or
  // open one need not be looked for.
  Result<std::vector<FileUser>> users = list_file_users(watched, FileUse::program);
  if (!users) {
    context.last_error = win32(users.error().os_errno);
    return kProcessEnumeration.error();
  }
  if (users->size() > kProcessListLimit) return kProcessEnumeration.error();

  auto is_watched = [&](const FileIdentity& id) {
    return std::find(watched.begin(), watched.end(), id) != watched.end();
  };
  // Between the list and these checks a process may end or its id may name another: it counts only
  // when two descriptors agree on its start time and image and the second shows it still running.
  for (const FileUser& user : *users) {
    Result<UniqueFd> first = open_process(user.pid);
    if (!first) {
      context.last_error = win32(first.error().os_errno);
      if (first.error().os_errno == ESRCH) continue;  // ended
      return kCandidateNotIdentified.error();
    }
    const ProcessImage image = process_image(user.pid);
    if (image.path.empty()) {
      if (process_exited(first->get()) != true && !process_exiting(user.pid)) {
        return kCandidateImageUnverified.error();
      }
      continue;
    }
    if (!is_watched(image.identity)) continue;
    const std::optional<std::uint64_t> start = process_start_time(user.pid);
    if (!start) {
      if (process_exited(first->get()) == true || process_exiting(user.pid)) continue;
      return kProcessCreationUnknown.error();
    }
    if (*start != user.start_time) continue;  // the id now names another process

    Result<UniqueFd> second = open_process(user.pid);
    if (!second) {
      context.last_error = win32(second.error().os_errno);
      if (second.error().os_errno == ESRCH) continue;
      return kCandidateNotIdentified.error();
    }
    const std::optional<std::uint64_t> start_again = process_start_time(user.pid);
    const ProcessImage image_again = process_image(user.pid);
    if (!start_again || image_again.path.empty()) {
      if (process_exited(second->get()) == true || process_exiting(user.pid)) continue;
      return kProcessIdentityOrInstallerChanged.error();
    }
    if (*start_again != *start || image_again.path != image.path ||
        !(image_again.identity == image.identity)) {
      return kProcessIdentityOrInstallerChanged.error();
    }
    if (process_exited(second->get()) != false) continue;
    scan.blocked = true;
    if (main_program && image.identity == *main_program) scan.main_program = true;
    context.current_target = image.path;
  }
  return scan;
}

bool probe_write_access(GuardContext& context, const std::vector<PayloadFile>& payload) {
  ReparseCheck reparse;
  for (const PayloadFile& file : payload) {
    std::lock_guard step(unfinished_step_lock());  // a mode changed for the probe is put back
    context.current_target = file.path;
    if (!reparse.is_free(file.path)) {
      context.last_error = kErrorCantAccessFile;
      return false;
    }
    // Held without following a link, so that the mode is changed and put back on this very file.
    Result<UniqueFd> held = open_file(file.path, O_PATH | O_NOFOLLOW);
    if (!held) {
      context.last_error = win32(held.error().os_errno);
      if (is_absent(held.error().os_errno)) continue;  // a file that the new version adds
      return false;
    }
    struct stat st {};
    if (::fstat(held->get(), &st) != 0) {
      context.last_error = win32(errno);
      return false;
    }
    if (S_ISLNK(st.st_mode)) {  // made a link since the check above
      context.last_error = kErrorCantAccessFile;
      return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(held->get());
    const bool read_only = S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
    if (read_only && ::chmod(self.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
      context.last_error = win32(errno);
      return false;
    }
    // Opened for writing only: no creation, no truncation, nothing written.
    Result<UniqueFd> opened = open_file(self, O_WRONLY | O_NONBLOCK | O_NOCTTY);
    if (read_only && ::chmod(self.c_str(), st.st_mode & 07777) != 0) {
      context.last_error = win32(errno);
      return false;
    }
    if (!opened) {
      context.last_error = win32(opened.error().os_errno);
      if (!is_absent(opened.error().os_errno)) return false;
    }
  }
  context.current_target.clear();
  context.last_error = 0;
  return true;
}

bool installer_running(const GuardContext& context) {
  return context.installer_handle >= 0 && process_exited(context.installer_handle) == false;
}

std::string blocked_message(const GuardContext& context) {
  return "暂时无法继续安装 "
         "Larkwell，程序文件仍被占用或无法写入。\r\n尚未覆盖程序文件。请稍后重新安装。\r\n\r\nWindows "
         "错误：" +
         std::to_string(context.last_error) + "\r\n诊断记录：" + context.log_path;
}

}  // namespace larkwell::guard
