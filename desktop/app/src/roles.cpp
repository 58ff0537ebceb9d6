#include "roles.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "app_context.h"
#include "context_thread.h"
#include "platform/runner.h"
#include "platform/single_instance.h"

namespace larkwell {

bool selection_worker_main(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[1] != kSelectionWorkerSwitch) return false;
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
