#include "platform/desktop_input.h"

#include <algorithm>
#include <condition_variable>
#include <deque>

namespace larkwell::platform {

class SimulatedDesktopInput::Hook final : public InputHook {
 public:
  explicit Hook(SimulatedDesktopInput& owner) : owner_(owner) {}
  ~Hook() override { leave(); }

  Status install() override {
    std::lock_guard lock(owner_.mutex_);
    if (owner_.install_failure_) return fail(*owner_.install_failure_);
    // Watching from here on: what is played before run() waits in the queue.
    installed_ = true;
    owner_.running_.push_back(this);
    return {};
  }

  void run(const std::function<void(const RawInput&)>& on_input) override {
    {
      std::lock_guard lock(owner_.mutex_);
      if (!installed_) return;
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
      if (stopped_) break;
      RawInput input = queue_.front();
      queue_.pop_front();
      lock.unlock();
      on_input(input);
      lock.lock();
    }
    lock.unlock();
    leave();
  }

  void stop() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
  }

  void push(const RawInput& input) {
    std::lock_guard lock(mutex_);
    queue_.push_back(input);
    wake_.notify_all();
  }

 private:
  void leave() {
    std::lock_guard lock(owner_.mutex_);
    std::erase(owner_.running_, this);
  }

  SimulatedDesktopInput& owner_;
  bool installed_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<RawInput> queue_;
  bool stopped_ = false;
};

std::optional<ForegroundWindow> SimulatedDesktopInput::foreground() {
  std::lock_guard lock(mutex_);
  if (!front_) return std::nullopt;
  return front_->window;
}

std::unique_ptr<InputHook> SimulatedDesktopInput::make_input_hook() { return std::make_unique<Hook>(*this); }

std::optional<std::string> SimulatedDesktopInput::selected_text(const ForegroundWindow& target) {
  std::lock_guard lock(mutex_);
  if (!front_ || front_->window.window != target.window || front_->window.pid != target.pid) return std::nullopt;
  if (front_->selection.empty()) return std::nullopt;
  return front_->selection;
}

void SimulatedDesktopInput::set_front(std::optional<Front> front) {
  std::lock_guard lock(mutex_);
  front_ = std::move(front);
}

std::optional<SimulatedDesktopInput::Front> SimulatedDesktopInput::front() {
  std::lock_guard lock(mutex_);
  return front_;
}

bool SimulatedDesktopInput::play(const RawInput& input) {
  std::lock_guard lock(mutex_);
  for (Hook* hook : running_) hook->push(input);
  return !running_.empty();
}

void SimulatedDesktopInput::fail_installs(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  install_failure_ = std::move(message);
}

}  // namespace larkwell::platform
