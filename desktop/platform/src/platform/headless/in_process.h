#pragma once
// A headless application running in this process, for tests: its own window thread builds and
// runs it; the destructor asks it to exit and waits.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "platform/headless/headless_app.h"
#include "platform/headless/headless_client.h"

namespace larkwell::platform {

class InProcessApp {
 public:
  // Builds on a new thread; `build_result()` tells whether set-up went through.
  explicit InProcessApp(AppSpec spec, HeadlessOptions options = quiet());
  ~InProcessApp();

  const Status& build_result() const { return built_; }
  HeadlessApp& app() { return *app_; }
  HeadlessClient client() const { return HeadlessClient(app_->port(), app_->token()); }
  // Asks for the exit and waits for the loop to end; the exit code.
  int stop(int code = 0);
  bool running() const { return running_; }
  // The exit code once the application ended by itself within `wait`.
  std::optional<int> exited_within(std::chrono::milliseconds wait);

  static HeadlessOptions quiet() {
    HeadlessOptions o;
    o.announce = false;
    return o;
  }

 private:
  std::unique_ptr<HeadlessApp> app_;
  Status built_;
  std::thread thread_;
  std::promise<int> ended_;
  std::shared_future<int> exit_code_;
  bool running_ = false;
};

}  // namespace larkwell::platform
