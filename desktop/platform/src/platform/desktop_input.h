#pragma once
// The desktop outside the program's own windows: which program is in front, and the keys and
// buttons pressed anywhere, as the capture shortcut's input hooks watch them. Each host supplies
// its own; the headless host's is set by tests and played by them.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace larkwell::platform {

// The window in front and its program.
struct ForegroundWindow {
  std::uint64_t window = 0;
  pid_t pid = 0;             // 0 when the program cannot be told
  std::string title;         // the window's title
  std::string app;           // the program's name (its file name)
  std::string window_class;  // the class part of the window's WM_CLASS
};

// One key or button going down or up anywhere on the desktop.
struct RawInput {
  enum class Kind { key, button, motion } kind = Kind::key;
  bool down = false;
  std::uint32_t keysym = 0;  // for a key: its X key symbol (unshifted)
  int button = 0;            // for a button: 1 left, 2 middle, 3 right, 8 back, 9 forward
  bool injected = false;     // synthetic input of some program, not the user's
};

// Watches the desktop's input. It only watches: nothing it sees is held back from the program in front.
class InputHook {
 public:
  virtual ~InputHook() = default;
  // Starts watching; a failure means no input will arrive.
  virtual Status install() = 0;
  // Calls `on_input` on the calling thread for every event until stop(); returns then.
  virtual void run(const std::function<void(const RawInput&)>& on_input) = 0;
  // Makes run() return, or return at once when it has not started; callable from any thread.
  virtual void stop() = 0;
};

// Whether a person is at the machine, as the display server knows it.
struct Presence {
  bool away = false;          // no key or pointer input for the watch's `away_after`
  bool screen_saver = false;  // the screen saver is on
  bool operator==(const Presence&) const = default;
};

struct PresenceOptions {
  std::chrono::milliseconds away_after{120'000};
  // The pointer is reported at most this often while it moves or a button is held.
  std::chrono::milliseconds pointer_interval{50};
};

// Watches the person at the machine: the pointer's own motion and buttons, the time since the last
// input and the screen saver. A still pointer and a person who is away cost it nothing.
class PresenceWatch {
 public:
  virtual ~PresenceWatch() = default;
  // Starts watching; a failure means nothing will be reported.
  virtual Status install(const PresenceOptions& options) = 0;
  // On the calling thread until stop(): `pointer` while the pointer moves or a primary, middle or
  // secondary button is held, at most once per `pointer_interval`; `presence` with the state at
  // once and whenever it changes.
  virtual void run(const std::function<void()>& pointer,
                   const std::function<void(const Presence&)>& presence) = 0;
  // Makes run() return, or return at once when it has not started; callable from any thread.
  virtual void stop() = 0;
};

class DesktopInput {
 public:
  virtual ~DesktopInput() = default;
  // The window in front; nothing when there is none.
  virtual std::optional<ForegroundWindow> foreground() = 0;
  virtual std::unique_ptr<InputHook> make_input_hook() = 0;
  // The text selected in the target's program: the primary selection when a window of that
  // process owns it (the clipboard is not touched); nothing when it is someone else's, empty or
  // does not answer in time. Blocking: call it from a blocking worker.
  virtual std::optional<std::string> selected_text(const ForegroundWindow& target) = 0;
  // Whether one of these keys (X key symbols) is down now.
  virtual bool keys_down(const std::vector<std::uint32_t>& keysyms) = 0;
  // Types Ctrl+C into the window in front as synthetic input: Ctrl down, C down, C up, Ctrl up.
  // Gives how many of the four events the system took, in that order.
  virtual int type_copy_keystroke() = 0;
  // Lets go of one key as synthetic input; true when it is up afterwards.
  virtual bool release_key(std::uint32_t keysym) = 0;
  virtual std::unique_ptr<PresenceWatch> make_presence_watch() = 0;
};

// The headless host's desktop: the window in front as a test set it (with the text selected in
// it), and an input hook that installs at once and passes on what play() hands it.
class SimulatedDesktopInput final : public DesktopInput {
 public:
  struct Front {
    ForegroundWindow window;
    std::string selection;  // the text selected in it
    // What the program puts on the clipboard at Ctrl+C; nothing: it ignores the keystroke.
    std::optional<std::string> copies;
  };
  // Called with the program in front and what it copies when it takes a Ctrl+C.
  using CopyHandler = std::function<void(const ForegroundWindow&, const std::string&)>;
  std::optional<ForegroundWindow> foreground() override;
  std::unique_ptr<InputHook> make_input_hook() override;
  std::unique_ptr<PresenceWatch> make_presence_watch() override;
  // The selection set with the window in front, when that window is the target.
  std::optional<std::string> selected_text(const ForegroundWindow& target) override;

  bool keys_down(const std::vector<std::uint32_t>& keysyms) override;
  int type_copy_keystroke() override;
  bool release_key(std::uint32_t keysym) override;

  void set_front(std::optional<Front> front);
  void on_copy(CopyHandler handler);
  // Keys that the user holds down (X key symbols).
  void hold_keys(std::vector<std::uint32_t> keysyms);
  // The next keystrokes are taken only up to this many events (4: all of them).
  void accept_events(int count);
  // How many Ctrl+C keystrokes were typed, and every key let go since the start, in order.
  int copy_keystrokes();
  std::vector<std::uint32_t> released_keys();
  std::optional<Front> front();
  // Hands the event to every installed hook; false when none is.
  bool play(const RawInput& input);
  // Makes the next installs fail with this text (none: they succeed again).
  void fail_installs(std::optional<std::string> message);
  // The pointer moved or a button changed: every running presence watch reports the pointer.
  void move_pointer();
  // The person came or went, or the screen saver turned on or off.
  void set_presence(Presence presence);
  Presence presence();
  // Whether every running presence watch has handled all it was played, within `wait` each.
  bool watches_played(std::chrono::milliseconds wait);
  // The same for every running input hook: each hands what it is played to its own thread.
  bool hooks_played(std::chrono::milliseconds wait);

 private:
  class Hook;
  friend class Hook;
  class Watch;
  friend class Watch;
  std::mutex mutex_;
  std::optional<Front> front_;
  std::optional<std::string> install_failure_;
  CopyHandler on_copy_;
  std::vector<std::uint32_t> held_;
  int accepted_events_ = 4;
  int copy_keystrokes_ = 0;
  std::vector<std::uint32_t> released_;
  std::vector<Hook*> running_;
  Presence presence_;
  std::vector<Watch*> watching_;
};

}  // namespace larkwell::platform
