#include "platform/linux/hot_keys.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "platform/linux/x11_headers.h"
#include "platform/linux/x_error_trap.h"

namespace larkwell::platform::linux_desktop {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<KeySym> key_symbol(const std::string& word) {
  std::string w = lower(word);
  if (w.size() == 4 && w.compare(0, 3, "key") == 0 && w[3] >= 'a' && w[3] <= 'z') return XK_a + (w[3] - 'a');
  if (w.size() == 1 && w[0] >= 'a' && w[0] <= 'z') return XK_a + (w[0] - 'a');
  if (w.size() == 6 && w.compare(0, 5, "digit") == 0 && w[5] >= '0' && w[5] <= '9')
    return XK_0 + (w[5] - '0');
  if (w.size() == 1 && w[0] >= '0' && w[0] <= '9') return XK_0 + (w[0] - '0');
  if (w.size() >= 2 && w[0] == 'f' && all_digits(w.substr(1)) && w.size() <= 4) {
    int n = std::stoi(w.substr(1));
    if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
    return std::nullopt;
  }
  static const std::map<std::string, KeySym> kNamed = {
      {"arrowup", XK_Up},
      {"up", XK_Up},
      {"arrowdown", XK_Down},
      {"down", XK_Down},
      {"arrowleft", XK_Left},
      {"left", XK_Left},
      {"arrowright", XK_Right},
      {"right", XK_Right},
      {"escape", XK_Escape},
      {"esc", XK_Escape},
      {"tab", XK_Tab},
      {"end", XK_End},
      {"home", XK_Home},
      {"space", XK_space},
      {"enter", XK_Return},
      {"return", XK_Return},
      {"pause", XK_Pause},
      {"insert", XK_Insert},
      {"delete", XK_Delete},
      {"pageup", XK_Prior},
      {"pagedown", XK_Next},
      {"numlock", XK_Num_Lock},
      {"capslock", XK_Caps_Lock},
      {"scrolllock", XK_Scroll_Lock},
      {"backspace", XK_BackSpace},
      {"comma", XK_comma},
      {"period", XK_period},
      {"slash", XK_slash},
      {"backslash", XK_backslash},
      {"semicolon", XK_semicolon},
      {"quote", XK_apostrophe},
      {"backquote", XK_grave},
      {"minus", XK_minus},
      {"equal", XK_equal},
      {"bracketleft", XK_bracketleft},
      {"bracketright", XK_bracketright},
  };
  if (auto it = kNamed.find(w); it != kNamed.end()) return it->second;
  return std::nullopt;
}

unsigned int modifier_mask_of(Display* display, KeySym keysym) {
  KeyCode code = XKeysymToKeycode(display, keysym);
  if (!code) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  unsigned int mask = 0;
  for (int mod = 0; mod < 8 && !mask; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[mod * map->max_keypermod + k] == code) {
        mask = 1u << mod;
        break;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

Result<Accelerator> parse_accelerator(const std::string& text) {
  Accelerator accelerator;
  bool have_key = false;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    std::string piece =
        trim(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    std::string word = lower(piece);
    if (word.empty()) return fail("invalid shortcut \"" + text + "\": empty key");
    if (word == "control" || word == "ctrl" || word == "controlleft" || word == "controlright" ||
        word == "ctrlleft" || word == "ctrlright" || word == "commandorcontrol" || word == "cmdorctrl") {
      accelerator.control = true;
    } else if (word == "shift" || word == "shiftleft" || word == "shiftright") {
      accelerator.shift = true;
    } else if (word == "alt" || word == "altleft" || word == "option") {
      accelerator.alt = true;
    } else if (word == "super" || word == "win" || word == "meta" || word == "metaleft" ||
               word == "metaright") {
      accelerator.super = true;
    } else if (auto keysym = key_symbol(word)) {
      if (have_key) return fail("invalid shortcut \"" + text + "\": more than one key");
      accelerator.keysym = *keysym;
      have_key = true;
    } else {
      return fail("invalid shortcut \"" + text + "\": unknown key \"" + piece + "\"");
    }
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  if (!have_key) return fail("invalid shortcut \"" + text + "\": no key");
  return accelerator;
}

X11HotKeys::X11HotKeys(std::string display_name) : display_name_(std::move(display_name)) {}

X11HotKeys::~X11HotKeys() {
  if (reader_.joinable()) {
    std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    reader_.join();
  }
  if (display_) {
    for (const auto& [accelerator, grab] : grabs_) ungrab(grab);
    XCloseDisplay(display_);
  }
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void X11HotKeys::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

Status X11HotKeys::ensure_open() {
  if (display_) return {};
  Display* display = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
  if (!display) return fail("global shortcuts need an X display, and none could be opened");
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    XCloseDisplay(display);
    return fail_errno("cannot create the shortcut thread's wake-up", errno);
  }
  display_ = display;
  // Held keys then repeat as presses alone, which the reader folds into one press.
  XkbSetDetectableAutoRepeat(display_, True, nullptr);
  num_lock_mask_ = modifier_mask_of(display_, XK_Num_Lock);
  alt_mask_ = modifier_mask_of(display_, XK_Alt_L);
  if (!alt_mask_) alt_mask_ = Mod1Mask;
  super_mask_ = modifier_mask_of(display_, XK_Super_L);
  if (!super_mask_) super_mask_ = Mod4Mask;
  reader_ = std::thread([this] { read_events(); });
  return {};
}

Result<X11HotKeys::Grab> X11HotKeys::resolve(const Accelerator& accelerator) {
  Grab grab;
  grab.keycode = XKeysymToKeycode(display_, accelerator.keysym);
  if (!grab.keycode) return fail("the key of this shortcut is not on the keyboard");
  if (accelerator.control) grab.modifiers |= ControlMask;
  if (accelerator.shift) grab.modifiers |= ShiftMask;
  if (accelerator.alt) grab.modifiers |= alt_mask_;
  if (accelerator.super) grab.modifiers |= super_mask_;
  return grab;
}

void X11HotKeys::ungrab(const Grab& grab) {
  ::Window root = DefaultRootWindow(display_);
  for (unsigned int locks :
       {0u, static_cast<unsigned int>(LockMask), num_lock_mask_, LockMask | num_lock_mask_}) {
    XUngrabKey(display_, grab.keycode, grab.modifiers | locks, root);
  }
  XSync(display_, False);
}

Status X11HotKeys::register_shortcut(const std::string& shortcut) {
  LARKWELL_TRY(Accelerator accelerator, parse_accelerator(shortcut));
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(ensure_open());
  if (grabs_.count(accelerator)) return {};
  LARKWELL_TRY(Grab grab, resolve(accelerator));
  grab.text = shortcut;

  ::Window root = DefaultRootWindow(display_);
  int error = 0;
  {
    XErrorTrap trap(display_);
    for (unsigned int locks :
         {0u, static_cast<unsigned int>(LockMask), num_lock_mask_, LockMask | num_lock_mask_}) {
      XGrabKey(display_, grab.keycode, grab.modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
    }
    error = trap.first_error();
  }
  if (error) {
    // Releases the variants that were granted; grabs of other clients are not touched.
    ungrab(grab);
    if (error == BadAccess) return fail("the shortcut " + shortcut + " is already taken by another program");
    return fail("the shortcut " + shortcut + " could not be registered (X error " + std::to_string(error) +
                ")");
  }
  grabs_.emplace(accelerator, std::move(grab));
  return {};
}

Status X11HotKeys::unregister_shortcut(const std::string& shortcut) {
  LARKWELL_TRY(Accelerator accelerator, parse_accelerator(shortcut));
  std::lock_guard lock(mutex_);
  auto it = grabs_.find(accelerator);
  if (it == grabs_.end()) return fail("the shortcut " + shortcut + " is not registered");
  ungrab(it->second);
  grabs_.erase(it);
  return {};
}

void X11HotKeys::unregister_all() {
  std::lock_guard lock(mutex_);
  for (const auto& [accelerator, grab] : grabs_) ungrab(grab);
  grabs_.clear();
}

bool X11HotKeys::is_registered(const std::string& shortcut) {
  auto accelerator = parse_accelerator(shortcut);
  if (!accelerator) return false;
  std::lock_guard lock(mutex_);
  return grabs_.count(*accelerator) > 0;
}

void X11HotKeys::read_events() {
  int x_fd = ConnectionNumber(display_);
  while (true) {
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;

    std::vector<std::pair<std::string, ShortcutState>> fired;
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        unsigned int state = event.xkey.state & ~(LockMask | num_lock_mask_) &
                             (ControlMask | ShiftMask | alt_mask_ | super_mask_);
        for (auto& [accelerator, grab] : grabs_) {
          if (grab.keycode != static_cast<int>(event.xkey.keycode)) continue;
          if (event.type == KeyPress && grab.modifiers == state && !grab.pressed) {
            grab.pressed = true;
            fired.emplace_back(grab.text, ShortcutState::pressed);
          } else if (event.type == KeyRelease && grab.pressed) {
            // The modifiers may already be up when the key itself is released.
            grab.pressed = false;
            fired.emplace_back(grab.text, ShortcutState::released);
          }
        }
      }
      handler = handler_;
    }
    // Outside the lock: the handler may register or unregister shortcuts itself.
    if (handler) {
      for (const auto& [text, state] : fired) handler(text, state);
    }
  }
}

}  // namespace larkwell::platform::linux_desktop
