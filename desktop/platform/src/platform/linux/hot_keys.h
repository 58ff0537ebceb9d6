#pragma once
// Global hot keys on X11: a passive grab of the key on the root window, made for every combination
// of the lock modifiers (Caps Lock, Num Lock) so that the shortcut works whatever their state. A
// grab that another client already holds is refused (BadAccess) and reported as such.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/services.h"

typedef struct _XDisplay Display;

namespace larkwell::platform::linux_desktop {

// A shortcut as the X server sees it: a key symbol and the modifier words that go with it.
struct Accelerator {
  bool control = false, shift = false, alt = false, super = false;
  unsigned long keysym = 0;
  auto operator<=>(const Accelerator&) const = default;
};

// Reads "control+shift+KeyK": modifier words ("control"/"ctrl", "shift", "alt", "super"/"win"/"meta"),
// any letter case, then exactly one key by its code name ("KeyK", "Digit1", "F5", "ArrowUp",
// "Space", "Comma", ...) or a lone letter or digit.
Result<Accelerator> parse_accelerator(const std::string& text);

class X11HotKeys final : public GlobalHotKeys {
 public:
  // `display_name` empty: the display of the environment. The display is opened at the first
  // registration.
  explicit X11HotKeys(std::string display_name = {});
  ~X11HotKeys() override;
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;

  void set_handler(Handler handler) override;
  Status register_shortcut(const std::string& shortcut) override;
  Status unregister_shortcut(const std::string& shortcut) override;
  void unregister_all() override;
  bool is_registered(const std::string& shortcut) override;

 private:
  struct Grab {
    std::string text;  // as registered; handed to the handler
    int keycode = 0;
    unsigned int modifiers = 0;
    bool pressed = false;
  };

  Status ensure_open();
  Result<Grab> resolve(const Accelerator& accelerator);
  void ungrab(const Grab& grab);
  void read_events();

  std::string display_name_;
  std::mutex mutex_;  // guards everything below and every use of display_
  Display* display_ = nullptr;
  unsigned int num_lock_mask_ = 0, alt_mask_ = 0, super_mask_ = 0;
  std::map<Accelerator, Grab> grabs_;
  Handler handler_;
  int wake_fd_ = -1;
  std::thread reader_;
};

}  // namespace larkwell::platform::linux_desktop
