#include "platform/runner.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "platform/headless/headless_app.h"
#include "platform/paths.h"
#include "platform/single_instance.h"

namespace larkwell::platform {
namespace fs = std::filesystem;

HostKind choose_host(const RunOptions& options) {
  if (const char* host = std::getenv("LARKWELL_HOST"); host && std::string_view(host) == "headless") {
    return HostKind::headless;
  }
  if (!options.desktop || !options.desktop->available || !options.desktop->available())
    return HostKind::headless;
  return HostKind::desktop;
}

Result<RunOptions> run_options_from_environment() {
  RunOptions options;
  if (const char* port = std::getenv("LARKWELL_HOST_PORT"); port && *port) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(port, &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > 65535)
      return fail(std::string("LARKWELL_HOST_PORT is not a port: ") + port);
    options.headless_port = static_cast<std::uint16_t>(v);
  }
  return options;
}

void block_termination_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Status exit_on_termination_signals(App& app) {
  return app.spawn_thread([&app](std::stop_token stop) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    const timespec tick{0, 200 * 1000 * 1000};
    while (!stop.stop_requested()) {
      if (sigtimedwait(&set, nullptr, &tick) > 0) app.request_exit(0);
    }
  });
}

Result<fs::path> instance_socket_for(const std::string& identifier) {
  if (user_runtime_dir()) return instance_socket_path(identifier, {});
  LARKWELL_TRY(fs::path folder, private_runtime_dir(identifier));
  return instance_socket_path(identifier, folder);
}

Result<int> run_application(AppSpec spec, const RunOptions& options) {
  std::unique_ptr<SingleInstanceServer> instance;
  if (spec.on_second_instance) {
    SecondStart start;
    start.args = spec.args;
    std::error_code ec;
    start.cwd = fs::current_path(ec).string();
    if (auto socket = instance_socket_for(spec.context.identifier)) {
      auto claim = claim_single_instance(*socket, start);
      if (!claim) {
        std::fprintf(stderr, "single instance unavailable: %s\n", claim.message().c_str());
      } else if (std::holds_alternative<HandedOver>(*claim)) {
        return 0;
      } else {
        instance = std::move(std::get<std::unique_ptr<SingleInstanceServer>>(*claim));
      }
    } else {
      std::fprintf(stderr, "single instance unavailable: %s\n", socket.message().c_str());
    }
  }

  auto on_second_instance = spec.on_second_instance;
  std::unique_ptr<App> app;
  if (choose_host(options) == HostKind::desktop) {
    LARKWELL_TRY(app, options.desktop->build(std::move(spec)));
  } else {
    HeadlessOptions headless;
    headless.port = options.headless_port;
    LARKWELL_TRY(std::unique_ptr<HeadlessApp> built, HeadlessApp::build(std::move(spec), headless));
    app = std::move(built);
  }
  if (instance) {
    App* raw = app.get();
    instance->set_handler([raw, on_second_instance](SecondStart start) {
      raw->post([raw, on_second_instance, start = std::move(start)] {
        on_second_instance(*raw, start.args, start.cwd);
      });
    });
  }
  if (Status watching = exit_on_termination_signals(*app); !watching) {
    std::fprintf(stderr, "%s\n", watching.message().c_str());
  }
  int code = app->run();
  instance.reset();
  return code;
}

}  // namespace larkwell::platform
