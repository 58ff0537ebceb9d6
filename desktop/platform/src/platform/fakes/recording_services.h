#pragma once
// Recording stand-ins for the desktop services, for the headless host and for tests: they keep
// what the program asked for and let the test (or the headless host's simulation endpoints) play
// the user's answer.

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clipboard_targets.h"
#include "platform/services.h"

namespace larkwell::platform {

class RecordingDialogs final : public Dialogs {
 public:
  enum class Kind { pick_folder, pick_file, save_file, message, confirm };
  struct Asked {
    Kind kind;
    FileDialogOptions file;
    MessageOptions message;
  };
  // What the user does with the next dialog: cancels it, chooses one or more paths (a one-file
  // dialog takes the first), or presses a button ("ok" and "yes" confirm); or the dialog itself
  // breaks down and throws, as a dialog whose job ends abnormally.
  struct Answer {
    enum class Kind { cancel, paths, button, broken };
    Kind kind = Kind::cancel;
    std::vector<std::filesystem::path> paths;
    std::string button;
  };

  // The next answers, oldest first; a dialog with no queued answer is cancelled (false for
  // confirm). Every dialog takes one answer, whatever its kind.
  void queue(Answer answer);
  void queue_path(std::filesystem::path path) { queue({Answer::Kind::paths, {std::move(path)}, {}}); }
  void queue_cancel() { queue({}); }
  void queue_button(std::string button) { queue({Answer::Kind::button, {}, std::move(button)}); }
  void queue_broken() { queue({Answer::Kind::broken, {}, {}}); }
  // Every dialog asked for, oldest first.
  std::vector<Asked> asked() const;

  std::optional<std::filesystem::path> pick_folder(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> pick_file(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> save_file(const FileDialogOptions& options) override;
  void message(const MessageOptions& options) override;
  bool confirm(const MessageOptions& options) override;

 private:
  Answer next(Asked asked);
  mutable std::mutex mutex_;
  std::vector<Asked> asked_;
  std::deque<Answer> answers_;
};

// The text form of a dialog kind: "pick-folder", "pick-file", "save-file", "message", "confirm".
const char* dialog_kind_name(RecordingDialogs::Kind kind);

class RecordedTray final : public Tray {
 public:
  struct Icon {
    std::uint32_t width = 0, height = 0;
    std::string tooltip;
  };
  Status create(TrayConfig config) override;
  Status set_tooltip(const std::string& tooltip) override;
  Status set_menu(std::vector<TrayMenuItem> menu) override;
  Status remove() override;

  std::optional<Icon> icon() const;
  // The menu as a panel would draw it; empty when there is no icon.
  std::vector<TrayMenuItem> menu() const;
  // Plays a tray event; false when there is no icon.
  bool fire(const TrayEvent& event);
  // Makes the next creation fail with this text.
  void fail_next_create(std::string text);

 private:
  mutable std::mutex mutex_;
  std::optional<TrayConfig> config_;
  std::optional<std::string> fail_next_;
};

class RecordingNotifications final : public Notifications {
 public:
  struct Shown {
    std::uint32_t id;
    Notification notification;
    bool open = true;  // false once closed or answered
  };
  Result<std::uint32_t> show(const Notification& notification,
                             std::function<void(const std::string& action)> on_action) override;
  Status close(std::uint32_t id) override;

  std::vector<Shown> shown() const;
  // Plays the user's press on a button ("default": the body); false for an unknown id. The
  // handler runs on the calling thread; a press on a notification closed or answered already
  // reaches nobody, as it does through a real server.
  bool press(std::uint32_t id, const std::string& action);

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
  std::map<std::uint32_t, std::function<void(const std::string&)>> handlers_;
  std::uint32_t next_id_ = 1;
};

class InMemoryHotKeys final : public GlobalHotKeys {
 public:
  void set_handler(Handler handler) override;
  Status register_shortcut(const std::string& shortcut) override;
  Status unregister_shortcut(const std::string& shortcut) override;
  void unregister_all() override;
  bool is_registered(const std::string& shortcut) override;

  // A combination "another program" holds: registering it is refused.
  void hold_elsewhere(const std::string& shortcut);
  std::set<std::string> registered() const;
  // Plays a press and its release; false when the shortcut is not registered.
  bool press(const std::string& shortcut);

 private:
  mutable std::mutex mutex_;
  Handler handler_;
  std::set<std::string> registered_;
  std::set<std::string> held_elsewhere_;
};

class RecordingOpener final : public Opener {
 public:
  struct Opened {
    std::string kind;  // "url", "path", "reveal"
    std::string target;
  };
  Status open_url(const std::string& url) override;
  Status open_path(const std::filesystem::path& path) override;
  Status reveal_path(const std::filesystem::path& path) override;
  std::vector<Opened> opened() const;
  void fail_with(std::optional<std::string> text);

 private:
  Status record(std::string kind, std::string target);
  mutable std::mutex mutex_;
  std::vector<Opened> opened_;
  std::optional<std::string> failure_;
};

class RecordingAutostart final : public Autostart {
 public:
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

 private:
  std::mutex mutex_;
  bool enabled_ = false;
};

// A clipboard that a test fills: targets with their data, in the order offered, and the targets
// whose owner "does not answer" (TARGETS for the whole list).
class InMemoryClipboard final : public TargetClipboard {
 public:
  struct Target {
    std::string name;
    std::string bytes;
  };
  // Replaces the whole content, as a new owner does (`owner`: its process, 0 for one that cannot be told).
  void set(std::vector<Target> targets, std::set<std::string> failing = {}, pid_t owner = 0);
  Status write_text(const std::string& text) override;
  Status write_formats(std::vector<ClipboardFormat> formats) override;
  std::uint64_t change_count() override;
  pid_t owner_process() override;
  // The next writes of the program fail with this text (none: they succeed again).
  void fail_writes(std::optional<std::string> message);
  // Every target with its bytes, in order.
  std::vector<Target> content();

 protected:
  ClipboardRead<std::vector<std::string>> targets() override;
  ClipboardRead<std::string> contents(const std::string& target, std::size_t max_bytes) override;

 private:
  mutable std::mutex mutex_;
  std::vector<Target> targets_;
  std::set<std::string> failing_;
  std::uint64_t changes_ = 0;
  pid_t owner_ = 0;
  std::optional<std::string> write_failure_;
};

}  // namespace larkwell::platform
