#include "updates/update_install.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs.h"
#include "kit/commands.h"
#include "platform/app.h"
#include "platform/termination_signals.h"
#include "updates/update_server.h"

extern char** environ;

namespace larkwell {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kStaleMessage = "安装包已失效，请重新下载";

struct Started {
  pid_t pid = -1;
};

// fork, then execveat(fd, "", AT_EMPTY_PATH) in the child: what runs is the file the descriptor
// holds. The descriptor is made inheritable in the child only, so that a script's interpreter can
// open it; an exec failure comes back through a close-on-exec pipe.
Result<Started> start_from_descriptor(int fd, const fs::path& path, const std::vector<std::string>& args) {
  std::vector<std::string> storage;
  storage.push_back(path.string());
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail_errno("pipe", errno);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail_errno("fork", e);
  }
  if (pid == 0) {
    ::close(report[0]);
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    platform::unblock_all_signals();
    ::syscall(SYS_execveat, fd, "", argv.data(), environ, AT_EMPTY_PATH);
    const int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail_errno("exec", child_errno);
  }
  return Started{pid};
}

std::string installer_exit_message(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return std::string(kInstallerEndedMessage);
    if (errno != EINTR) return std::string(kInstallerWaitFailedMessage);
  }
}

// The failed start is recorded with what it knew and written out at once: the user may well
// close the program before the delayed write.
std::string report_launch_failure(DiagnosticsSink* sink, const Error& error, bool app_only,
                                  bool existing_install, MonotonicTime start) {
  if (sink) {
    diagnostics::UpdateLaunchContext launch;
    if (error.os_errno > 0) launch.os_error_code = static_cast<std::uint32_t>(error.os_errno);
    launch.failure_class = launch_failure_class(error.os_errno);
    launch.app_only = app_only;
    launch.existing_install = existing_install;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(monotonic_now() - start).count();
    try {
      sink->record_update_launch_failure(launch, elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed));
      sink->flush();
    } catch (...) {
      // A record that cannot be kept is lost; the failure still reaches the user.
    }
  }
  if (error.os_errno != 0) return "无法启动更新，请重试（系统错误 " + std::to_string(error.os_errno) + "）";
  return "无法启动更新，请重试";
}

}  // namespace

std::vector<std::string> installer_arguments(bool app_only, const std::optional<fs::path>& root) {
  std::vector<std::string> args(kInstallerArguments.begin(), kInstallerArguments.end());
  if (app_only && root) args.push_back(std::string(kInstallerRootArgument) + root->string());
  return args;
}

diagnostics::LaunchFailureClass launch_failure_class(int e) {
  using diagnostics::LaunchFailureClass;
  switch (e) {
    case 0:
      return LaunchFailureClass::unknown;
    case EACCES:
    case EPERM:
      return LaunchFailureClass::permission_denied;
    case ETXTBSY:
      return LaunchFailureClass::sharing_violation;
    case ENOEXEC:
    case ELIBBAD:
      return LaunchFailureClass::invalid_executable;
    case ENOENT:
    case ENOTDIR:
      return LaunchFailureClass::not_found;
    case ENAMETOOLONG:
      return LaunchFailureClass::path_too_long;
    default:
      return LaunchFailureClass::other;
  }
}

Status verify_update_file(const UpdateFileReader& reader, const ResolvedManifest& package,
                          DiagnosticsSink* sink) {
  const MonotonicTime start = monotonic_now();
  auto record = [&](std::optional<ErrorCode> code) {
    record_operation_outcome(sink, OperationKind::update_install, OperationStage::parse, code, std::nullopt,
                             std::nullopt, start);
  };
  const std::uint64_t total = package.manifest.byte_length;
  Sha256 sha;
  std::uint64_t count = 0;
  std::string buffer(65'536, '\0');
  for (;;) {
    auto got = read_some(reader.file.get(), buffer.data(), buffer.size());
    if (!got) {
      record(ErrorCode::storage);
      return fail("无法读取已下载的安装包");
    }
    if (*got == 0) break;
    count += *got;
    if (count > total) {
      record(ErrorCode::size_mismatch);
      return fail("安装包大小不符");
    }
    sha.update(std::string_view(buffer.data(), *got));
  }
  if (Status ok = package_matches_manifest(package.manifest, count, sha.finish()); !ok) {
    record(count != total ? ErrorCode::size_mismatch : ErrorCode::checksum_mismatch);
    return ok;
  }
  record(std::nullopt);
  return {};
}

Status install_update(const UpdateInstallContext& c) {
  UpdateBusy busy(*c.state);
  if (!busy.taken()) return fail(std::string(kUpdateBusyMessage));
  LARKWELL_TRY_STATUS(check_store_package(c.probe));
  const MonotonicTime start = monotonic_now();

  Started started;
  std::uint64_t total = 0;
  {
    auto slot = c.state->downloaded_package.lock();
    if (!slot) return fail(std::string("无法读取更新状态"));
    if (!slot->value()) return fail("请先完成更新下载");
    DownloadedPackage& downloaded = *slot->value();
    const std::optional<fs::path> root = c.installation_root ? c.installation_root() : std::nullopt;
    const bool app_only = downloaded.package.app_only_selected;
    if (app_only && !app_only_allowed(downloaded.package.manifest, c.webview2_version, root.has_value())) {
      return fail("运行环境已变化，请重新检查更新并下载，将自动选择完整安装包");
    }
    auto reader = open_update_file_reader(downloaded.cache_file);
    if (!reader) return fail(std::string(kStaleMessage));
    LARKWELL_TRY_STATUS(verify_update_file(*reader, downloaded.package, c.sink));
    if (!recheck_update_file_reader(*reader)) return fail(std::string(kStaleMessage));
    total = downloaded.package.manifest.byte_length;
    if (c.emit) c.emit({"installing", total, total});
    auto launched =
        start_from_descriptor(reader->file.get(), reader->path, installer_arguments(app_only, root));
    if (!launched)
      return fail(report_launch_failure(c.sink, launched.error(), app_only, root.has_value(), start));
    started = *launched;
    downloaded.cache_file.keep();
    record_operation_outcome(c.sink, OperationKind::update_install, OperationStage::launch, std::nullopt,
                             std::nullopt, std::nullopt, start);
    if (c.sink) c.sink->flush();
  }
  const std::string message = installer_exit_message(started.pid);
  if (c.emit) c.emit({"ready", 0, 0});
  return fail(message);
}

void larkwell_install_update(platform::InvokeRequest& request) {
  run_command_job(request, [](platform::InvokeRequest& r) {
    platform::App& app = *r.app;
    UpdateInstallContext context;
    context.state = &app.state<UpdateState>();
    auto sink = app.try_state<DiagnosticsSink>();
    context.sink = sink.get();
    context.probe = system_package_probe();
    context.webview2_version = webview2_runtime_version();
    context.installation_root = [] { return installation_root(); };
    context.emit = [&app](const UpdateProgress& p) { emit_update_progress(app, p); };
    Status done = install_update(context);
    if (done)
      r.resolver.resolve(nullptr);
    else
      r.resolver.reject(done.message());
  });
}

}  // namespace larkwell
