#pragma once
// Runs an application on the host that suits the session: keeps to one running copy (a second
// start hands its arguments over and ends), builds the host (set-up included) and runs its loop.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/app.h"
#include "platform/host_builder.h"

namespace larkwell::platform {

enum class HostKind { headless, desktop };

struct RunOptions {
  std::uint16_t headless_port = 0;  // from LARKWELL_HOST_PORT
  std::optional<HostBuilder> desktop;
};

// LARKWELL_HOST=headless, or no display, gives the headless host; the desktop host needs a display
// and a build that carries it.
HostKind choose_host(const RunOptions& options);

// Reads LARKWELL_HOST_PORT; a value that is not a port is an error.
Result<RunOptions> run_options_from_environment();

// The single-instance socket of an identifier: in $XDG_RUNTIME_DIR, else in the program's private
// runtime folder.
Result<std::filesystem::path> instance_socket_for(const std::string& identifier);

// The exit code of the loop, 0 after a hand-over to the running copy, or the error that kept the
// application from being built (a failed set-up among them).
Result<int> run_application(AppSpec spec, const RunOptions& options);

// The termination signals (blocked from the program's start, platform/termination_signals.h) are
// taken by a thread of `app` and turned into an exit request with code 0.
Status exit_on_termination_signals(App& app);

}  // namespace larkwell::platform
