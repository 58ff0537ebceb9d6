#include "platform/runner/runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "platform/headless/headless_app.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"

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

Status exit_on_termination_signals(App& app) {
  const sigset_t set = termination_signals();
  // The thread sleeps on the signals and on a stop of its own, with no timeout: a program at rest
  // is not woken for them.
  auto signals = std::make_shared<UniqueFd>(::signalfd(-1, &set, SFD_CLOEXEC));
  if (!*signals) return fail("cannot take the termination signals: " + os_error_text(errno));
  auto stopped = std::make_shared<UniqueFd>(::eventfd(0, EFD_CLOEXEC));
  if (!*stopped) return fail("cannot take the termination signals: " + os_error_text(errno));
  return app.spawn_thread([&app, signals, stopped](std::stop_token stop) {
    std::stop_callback wake(stop, [&stopped] {
      const std::uint64_t one = 1;
      (void)!::write(stopped->get(), &one, sizeof one);
    });
    while (!stop.stop_requested()) {
      pollfd fds[2] = {{signals->get(), POLLIN, 0}, {stopped->get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (!(fds[0].revents & POLLIN)) continue;
      signalfd_siginfo info{};
      if (::read(signals->get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        app.request_exit(0);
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
        log_warning("single instance unavailable: " + claim.message());
      } else if (std::holds_alternative<HandedOver>(*claim)) {
        return 0;
      } else {
        instance = std::move(std::get<std::unique_ptr<SingleInstanceServer>>(*claim));
      }
    } else {
      log_warning("single instance unavailable: " + socket.message());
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
    log_warning(watching.message());
  }
  int code = app->run();
  instance.reset();
  return code;
}

}  // namespace larkwell::platform
