#include "selection_capture/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "base/sha256.h"
#include "platform/paths.h"
#include "selection_worker/component.h"

extern char** environ;

namespace larkwell::selection {

namespace {

Result<std::string> own_program_path() {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return fail("无法定位划词组件");
  path.resize(static_cast<std::size_t>(n));
  return path;
}

// The file's bytes when it is a regular file (a link is not followed), else nothing.
std::optional<std::string> read_existing(const std::filesystem::path& path) {
  auto fd = open_file(path, O_RDONLY | O_NOFOLLOW);
  if (!fd) return std::nullopt;
  auto bytes = read_up_to(fd->get(), kMaxComponentBytes);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

}  // namespace

Result<std::filesystem::path> write_component(const std::filesystem::path& local_data,
                                              std::string_view bytes) {
  const std::filesystem::path parent = local_data / "selection-native";
  const std::filesystem::path folder = parent / sha256_hex(bytes);
  if (!platform::ensure_private_folder(parent) || !platform::ensure_private_folder(folder)) {
    return fail("无法准备划词组件目录");
  }
  const std::filesystem::path file = folder / kComponentFileName;
  auto existing = read_existing(file);
  if (!existing || *existing != bytes) {
    // A new file moved over the old one: a worker that still maps the old one keeps it intact.
    if (!replace_file_durably(file, bytes, 0600)) return fail("无法准备划词组件");
  }
  auto back = read_existing(file);
  if (!back || *back != bytes) return fail("划词组件校验失败");
  return file;
}

Result<WorkerLaunch> start_worker_process(const std::string& program, const std::filesystem::path& component,
                                          std::uint64_t generation, pid_t parent_pid) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return fail("无法启动划词组件");
  UniqueFd child_in(in[0]), input(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return fail("划词组件通信不可用");
  UniqueFd output(out[0]), child_out(out[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_in.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, child_out.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Whatever a library left open without close-on-exec stays with us as well.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  const std::string parent = std::to_string(parent_pid > 0 ? parent_pid : ::getpid());
  const std::string gen = std::to_string(generation);
  std::vector<std::string> args = {program, "--selection-worker", component.string(), parent, gen};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The application blocks its termination signals for its own threads; the worker starts with
  // none blocked and the default dispositions.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return fail("无法启动划词组件");

  auto handle = std::make_shared<WorkerHandle>(std::make_unique<ChildWorker>(pid, std::move(input)));
  return WorkerLaunch{std::move(handle), std::move(output), {}};
}

Result<WorkerLaunch> ProcessWorkerLauncher::launch(std::uint64_t generation) {
  if (!local_data_) return fail("无法定位划词组件目录");
  LARKWELL_TRY(std::filesystem::path component, write_component(*local_data_, carried_component()));
  LARKWELL_TRY(std::string program, own_program_path());
  return start_worker_process(program, component, generation);
}

}  // namespace larkwell::selection
