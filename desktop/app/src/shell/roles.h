#pragma once
// The two roles that are not the GUI: the selection worker and the safe-exit client.

#include <functional>
#include <string>
#include <vector>

#include "selection_worker/worker.h"
#include "updates/safe_exit.h"  // kSafeExitSwitch

namespace larkwell {

inline constexpr const char* kSelectionWorkerSwitch = "--selection-worker";

// What the selection worker takes from the desktop session: X's threads, readied before any other
// thread starts, and the pointer hook.
struct WorkerDesktop {
  std::function<void()> init_x11_threads;
  selection::PointerHookMaker make_pointer_hook;
};

// True when the second argument is the worker switch: the process is then a worker and ends once
// the worker does. With any argument count other than five, bad numbers, a parent process id of 0
// or a component file that fails its checks it ends at once without output.
bool selection_worker_main(const std::vector<std::string>& args, const WorkerDesktop& desktop);

// True when an argument is the safe-exit switch: the process has then handed its arguments to the
// running copy (or found none running) and ends with exit code 0.
bool handle_safe_exit_launch(const std::vector<std::string>& args);

}  // namespace larkwell
