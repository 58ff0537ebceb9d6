#include "platform/headless/in_process.h"

#include "base/log.h"

namespace larkwell::platform {

InProcessApp::InProcessApp(AppSpec spec, HeadlessOptions options) : exit_code_(ended_.get_future().share()) {
  auto built = std::make_shared<std::promise<Status>>();
  auto built_future = built->get_future();
  thread_ = std::thread([this, spec = std::move(spec), options = std::move(options), built]() mutable {
    auto app = HeadlessApp::build(std::move(spec), std::move(options));
    if (!app) {
      ended_.set_value(-1);
      built->set_value(std::move(app).error());
      return;
    }
    app_ = std::move(*app);
    built->set_value(Status{});
    ended_.set_value(app_->run());
  });
  built_ = built_future.get();
  running_ = built_.ok();
}

int InProcessApp::stop(int code) {
  if (running_) {
    app_->request_exit(code);
    running_ = false;
  }
  if (thread_.joinable()) thread_.join();
  return exit_code_.get();
}

std::optional<int> InProcessApp::exited_within(std::chrono::milliseconds wait) {
  if (exit_code_.wait_for(wait) != std::future_status::ready) return std::nullopt;
  running_ = false;
  return exit_code_.get();
}

InProcessApp::~InProcessApp() {
  if (running_) {
    app_->request_exit(0);
    // An exit that the run-event handler refuses would keep the loop alive: end it from outside.
    // The wait is generous: on a loaded machine a sanitized build's exit, which waits for the
    // blocking work in flight, takes well over ten seconds.
    if (exit_code_.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      log_error("in-process application did not exit");
      std::abort();
    }
  }
  if (thread_.joinable()) thread_.join();
}

}  // namespace larkwell::platform
