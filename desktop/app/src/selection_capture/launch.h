#pragma once
// Putting the native component on disk and starting a selection worker child with pipes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/fs.h"
#include "base/result.h"
#include "selection_capture/worker_handle.h"

namespace larkwell::selection {

// A started worker: its handle and the read end of its output, or (for a worker whose events
// arrive another way) `connect`, which is handed the function that takes each event line and
// answers whether the run goes on.
struct WorkerLaunch {
  std::shared_ptr<WorkerHandle> handle;
  UniqueFd output;
  std::function<void(std::function<bool(std::string_view line)>)> connect;
};

// Starts workers for the selection state; the real one starts this program in its worker role, a
// simulated one can stand in.
class WorkerLauncher {
 public:
  virtual ~WorkerLauncher() = default;
  // The failure is the user's text for the selection status.
  virtual Result<WorkerLaunch> launch(std::uint64_t generation) = 0;
};

// <local data>/selection-native/<SHA-256 of the component>/tesselcore.so, each folder 0700.
// Leaves an identical file alone and replaces any other (by a new file moved over it); reads it
// back. Failures: "无法准备划词组件目录", "无法准备划词组件", "划词组件校验失败".
Result<std::filesystem::path> write_component(const std::filesystem::path& local_data,
                                              std::string_view bytes);

// Starts `program --selection-worker <component> <parent> <generation>` with new pipes on its
// standard input and output, standard error on /dev/null and no other descriptor of ours. The
// parent is this process unless a test names another.
Result<WorkerLaunch> start_worker_process(const std::string& program, const std::filesystem::path& component,
                                          std::uint64_t generation, pid_t parent = 0);

class ProcessWorkerLauncher final : public WorkerLauncher {
 public:
  // `local_data`: the application's per-user data folder, or the failure to find it.
  explicit ProcessWorkerLauncher(Result<std::filesystem::path> local_data)
      : local_data_(std::move(local_data)) {}
  Result<WorkerLaunch> launch(std::uint64_t generation) override;

 private:
  Result<std::filesystem::path> local_data_;
};

}  // namespace larkwell::selection
