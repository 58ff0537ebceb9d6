#include "platform/desktop_input.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace larkwell::platform {

namespace simulated {

// What a simulated hook or watch is handed, played in order on the thread that runs it until it is
// stopped.
template <class Item>
class Played {
 public:
  void push(Item item) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
    wake_.notify_all();
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
  }

  template <class Each>
  void play(Each&& each) {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
      if (stopped_) return;
      Item item = std::move(queue_.front());
      queue_.pop_front();
      playing_ = true;
      lock.unlock();
      each(item);
      lock.lock();
      playing_ = false;
      wake_.notify_all();
    }
  }

  // Whether everything pushed so far was handed over and its handling returned within `wait`.
  bool played_within(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, wait, [&] { return stopped_ || (queue_.empty() && !playing_); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  bool playing_ = false;
  bool stopped_ = false;
};

}  // namespace simulated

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
    played_.play(on_input);
    leave();
  }

  void stop() override { played_.stop(); }
  void push(const RawInput& input) { played_.push(input); }
  bool played_within(std::chrono::milliseconds wait) { return played_.played_within(wait); }

 private:
  void leave() {
    std::lock_guard lock(owner_.mutex_);
    std::erase(owner_.running_, this);
  }

  SimulatedDesktopInput& owner_;
  bool installed_ = false;
  simulated::Played<RawInput> played_;
};

// Reports what the owner is told, in order, on the thread that runs it; installs fail as the
// hooks' do.
class SimulatedDesktopInput::Watch final : public PresenceWatch {
 public:
  explicit Watch(SimulatedDesktopInput& owner) : owner_(owner) {}
  ~Watch() override { leave(); }

  Status install(const PresenceOptions&) override {
    std::lock_guard lock(owner_.mutex_);
    if (owner_.install_failure_) return fail(*owner_.install_failure_);
    installed_ = true;
    owner_.watching_.push_back(this);
    played_.push(owner_.presence_);
    return {};
  }

  void run(const std::function<void()>& pointer,
           const std::function<void(const Presence&)>& presence) override {
    {
      std::lock_guard lock(owner_.mutex_);
      if (!installed_) return;
    }
    played_.play([&](const std::optional<Presence>& next) {
      if (next)
        presence(*next);
      else
        pointer();
    });
    leave();
  }

  void stop() override { played_.stop(); }
  // None for the pointer.
  void push(std::optional<Presence> what) { played_.push(what); }
  bool played_within(std::chrono::milliseconds wait) { return played_.played_within(wait); }

 private:
  void leave() {
    std::lock_guard lock(owner_.mutex_);
    std::erase(owner_.watching_, this);
  }

  SimulatedDesktopInput& owner_;
  bool installed_ = false;
  simulated::Played<std::optional<Presence>> played_;
};

std::unique_ptr<PresenceWatch> SimulatedDesktopInput::make_presence_watch() {
  return std::make_unique<Watch>(*this);
}

void SimulatedDesktopInput::move_pointer() {
  std::lock_guard lock(mutex_);
  for (Watch* watch : watching_) watch->push(std::nullopt);
}

void SimulatedDesktopInput::set_presence(Presence presence) {
  std::lock_guard lock(mutex_);
  if (presence == presence_) return;
  presence_ = presence;
  for (Watch* watch : watching_) watch->push(presence);
}

bool SimulatedDesktopInput::watches_played(std::chrono::milliseconds wait) {
  // A watch hands what it is played to the program, which never calls back in here from it.
  std::lock_guard lock(mutex_);
  return std::all_of(watching_.begin(), watching_.end(),
                     [&](Watch* watch) { return watch->played_within(wait); });
}

bool SimulatedDesktopInput::hooks_played(std::chrono::milliseconds wait) {
  // A hook hands what it is played to the program, which never calls back in here from it.
  std::lock_guard lock(mutex_);
  return std::all_of(running_.begin(), running_.end(), [&](Hook* hook) { return hook->played_within(wait); });
}

Presence SimulatedDesktopInput::presence() {
  std::lock_guard lock(mutex_);
  return presence_;
}

std::optional<ForegroundWindow> SimulatedDesktopInput::foreground() {
  std::lock_guard lock(mutex_);
  if (!front_) return std::nullopt;
  return front_->window;
}

std::unique_ptr<InputHook> SimulatedDesktopInput::make_input_hook() { return std::make_unique<Hook>(*this); }

std::optional<std::string> SimulatedDesktopInput::selected_text(const ForegroundWindow& target) {
  std::lock_guard lock(mutex_);
  if (!front_ || front_->window.window != target.window || front_->window.pid != target.pid)
    return std::nullopt;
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

bool SimulatedDesktopInput::keys_down(const std::vector<std::uint32_t>& keysyms) {
  std::lock_guard lock(mutex_);
  return std::any_of(keysyms.begin(), keysyms.end(), [&](std::uint32_t k) {
    return std::find(held_.begin(), held_.end(), k) != held_.end();
  });
}

int SimulatedDesktopInput::type_copy_keystroke() {
  CopyHandler handler;
  ForegroundWindow window;
  std::string copies;
  int accepted = 0;
  {
    std::lock_guard lock(mutex_);
    ++copy_keystrokes_;
    accepted = std::clamp(accepted_events_, 0, 4);
    // The program copies once C has gone down while Ctrl was held.
    if (accepted >= 2 && front_ && front_->copies) {
      handler = on_copy_;
      window = front_->window;
      copies = *front_->copies;
    }
  }
  if (handler) handler(window, copies);
  return accepted;
}

bool SimulatedDesktopInput::release_key(std::uint32_t keysym) {
  std::lock_guard lock(mutex_);
  released_.push_back(keysym);
  std::erase(held_, keysym);
  return true;
}

void SimulatedDesktopInput::on_copy(CopyHandler handler) {
  std::lock_guard lock(mutex_);
  on_copy_ = std::move(handler);
}

void SimulatedDesktopInput::hold_keys(std::vector<std::uint32_t> keysyms) {
  std::lock_guard lock(mutex_);
  held_ = std::move(keysyms);
}

void SimulatedDesktopInput::accept_events(int count) {
  std::lock_guard lock(mutex_);
  accepted_events_ = count;
}

int SimulatedDesktopInput::copy_keystrokes() {
  std::lock_guard lock(mutex_);
  return copy_keystrokes_;
}

std::vector<std::uint32_t> SimulatedDesktopInput::released_keys() {
  std::lock_guard lock(mutex_);
  return released_;
}

void SimulatedDesktopInput::fail_installs(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  install_failure_ = std::move(message);
}

}  // namespace larkwell::platform
