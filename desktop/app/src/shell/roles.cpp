#include "shell/roles.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <system_error>

#include "kit/app_context.h"
#include "platform/runner/runner.h"
#include "platform/single_instance.h"
#include "selection_worker/worker.h"
#include "shell/context_thread.h"

namespace larkwell {

bool selection_worker_main(const std::vector<std::string>& args, const WorkerDesktop& desktop) {
  if (args.size() < 2 || args[1] != kSelectionWorkerSwitch) return false;
  if (args.size() != 5) return true;
  // A write to an application that has gone is a failed write, not the worker's death.
  ::signal(SIGPIPE, SIG_IGN);
  auto parent_pid = selection::parse_worker_u32(args[3]);
  auto generation = selection::parse_worker_u64(args[4]);
  if (!parent_pid || !generation || *parent_pid == 0) return true;
  auto component = selection::open_verified_component(args[2]);
  if (!component) return true;
  desktop.init_x11_threads();
  selection::run_selection_listener(std::move(component).value(), *parent_pid, *generation,
                                    desktop.make_pointer_hook);
  return true;
}

bool handle_safe_exit_launch(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), kSafeExitSwitch) == args.end()) return false;
  // The client builds the same context as a normal start (and fails the same way), but opens no
  // window, no data and no other facility: it only hands its command line over.
  platform::AppContext context = build_context_or_exit();
  auto socket = platform::instance_socket_for(context.identifier);
  if (!socket) return true;
  std::error_code ec;
  platform::SecondStart start{args, std::filesystem::current_path(ec).string()};
  // Handed over, or this process was the only copy: either way there is nothing more to do. A
  // failure is dropped silently.
  (void)platform::claim_single_instance(*socket, start);
  return true;
}

}  // namespace larkwell
