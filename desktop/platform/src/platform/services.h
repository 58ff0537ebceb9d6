#pragma once
// The desktop services that only the back end uses: dialogs, tray icon, notifications, global hot
// keys, start with the session, opening addresses and reading the clipboard. Each host supplies its own;
// tests use the recording fakes in fakes/.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/geometry.h"
#include "platform/image.h"

namespace larkwell::platform {

// ---- dialogs (blocking: call them from a blocking worker, never from the window thread)

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> start_folder;
  std::string file_name;  // suggested name for a save dialog
};

enum class MessageLevel { info, warning, error };

struct MessageOptions {
  std::string title;
  std::string text;
  MessageLevel level = MessageLevel::info;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Nothing when the user cancels.
  virtual std::optional<std::filesystem::path> pick_folder(const FileDialogOptions& options) = 0;
  virtual std::optional<std::filesystem::path> pick_file(const FileDialogOptions& options) = 0;
  virtual std::optional<std::filesystem::path> save_file(const FileDialogOptions& options) = 0;
  virtual void message(const MessageOptions& options) = 0;
  // True for OK/Yes.
  virtual bool confirm(const MessageOptions& options) = 0;
};

// ---- tray icon

enum class TrayEventKind {
  left_down,
  left_up,
  left_double_click,
  right_down,
  right_up,
  enter,
  leave,
  menu_item,  // an item of the menu that the panel drew itself was chosen
};

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::left_up;
  PhysicalPosition pointer;  // screen position of the pointer
  std::string item;          // menu_item: the chosen item's id
};

// A line of the icon's menu for panels that draw an item's menu themselves; a separator has no id.
struct TrayMenuItem {
  std::string id;
  std::string label;
  bool operator==(const TrayMenuItem&) const = default;
};

struct TrayConfig {
  Image icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  std::function<void(const TrayEvent&)> on_event;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // One icon per process; a second creation replaces the first.
  virtual Status create(TrayConfig config) = 0;
  virtual Status set_tooltip(const std::string& tooltip) = 0;
  virtual Status set_menu(std::vector<TrayMenuItem> menu) = 0;
  virtual Status remove() = 0;
};

// ---- notifications

struct NotificationAction {
  std::string id;
  std::string label;
};

struct Notification {
  std::string title;
  std::string body;
  std::vector<NotificationAction> actions;
  // The application the desktop files it under (its desktop entry's name); empty: the host's own.
  std::string app_id = {};
  // The picture shown with it: a name in the icon theme, or the absolute path of a picture file;
  // empty: none.
  std::string icon = {};
  // Stays on screen until the user answers or dismisses it, instead of expiring.
  bool stays_until_answered = false;
};

class Notifications {
 public:
  virtual ~Notifications() = default;
  // `on_action` receives the id of the pressed button, or "default" for a click on the body; it
  // runs on a thread of the host's choosing. Returns the notification's id. A button answers the
  // notification once: `on_action` hears the first press of one, the notification is then taken
  // down, and a press that comes again for it is not passed on. A click on the body leaves it.
  // The notifications still waiting for an answer are taken down when the service ends, since
  // their buttons would reach nobody.
  virtual Result<std::uint32_t> show(const Notification& notification,
                                     std::function<void(const std::string& action)> on_action) = 0;
  virtual Status close(std::uint32_t id) = 0;
};

// ---- global hot keys

enum class ShortcutState { pressed, released };

class GlobalHotKeys {
 public:
  using Handler = std::function<void(const std::string& shortcut, ShortcutState state)>;
  virtual ~GlobalHotKeys() = default;
  virtual void set_handler(Handler handler) = 0;
  // The text form, e.g. "Ctrl+Shift+K"; a combination another program holds is refused.
  virtual Status register_shortcut(const std::string& shortcut) = 0;
  virtual Status unregister_shortcut(const std::string& shortcut) = 0;
  virtual void unregister_all() = 0;
  virtual bool is_registered(const std::string& shortcut) = 0;
};

// ---- start with the session

struct AutostartConfig {
  std::string entry_name;         // shown in the session's start-up list
  std::vector<std::string> args;  // passed to the program when the session starts it
};

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

// ---- opening addresses and files with the user's programs

class Opener {
 public:
  virtual ~Opener() = default;
  // Starts the user's handler and does not wait for it.
  virtual Status open_url(const std::string& url) = 0;
  virtual Status open_path(const std::filesystem::path& path) = 0;
  // Shows the file selected in the file manager.
  virtual Status reveal_path(const std::filesystem::path& path) = 0;
};

// ---- reading the clipboard (blocking: call it from a blocking worker, never from the window thread)

// Each read has three outcomes: the value, nothing of that kind on the clipboard, or a failure (the
// program holding the clipboard did not answer in time, or the content did not convert).
enum class ClipboardOutcome { value, absent, failed };

template <class T>
struct ClipboardRead {
  ClipboardOutcome outcome = ClipboardOutcome::absent;
  T value{};
  int error = 0;  // errno for a failure
};

// Data read from the clipboard or a file is decoded only up to this size, and a picture is
// decoded only within this many pixels.
inline constexpr std::size_t kMaxClipboardDecodeBytes = 33'554'432;
inline constexpr std::uint64_t kMaxClipboardPicturePixels = 32'000'000;
// The most bytes of one format that a read keeps.
inline constexpr std::size_t kMaxClipboardFormatBytes = 67'108'864;

// One format of the clipboard as a private copy keeps it: the target's name and its bytes.
struct ClipboardFormat {
  std::string name;
  std::string bytes;
  bool operator==(const ClipboardFormat&) const = default;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The text (UTF8_STRING), as UTF-8.
  virtual ClipboardRead<std::string> read_text() = 0;
  // The local files of the copied list (text/uri-list), in list order.
  virtual ClipboardRead<std::vector<std::filesystem::path>> read_files() = 0;
  // The picture (image/png, else image/bmp) as RGBA. A picture outside kMaxClipboardPicturePixels
  // comes back with its size and no pixels.
  virtual ClipboardRead<Image> read_picture() = 0;
  // The names of the formats (targets) on offer, in the owner's order.
  virtual ClipboardRead<std::vector<std::string>> formats() = 0;
  // One format's data; more than `max_bytes` is a failure.
  virtual ClipboardRead<std::string> read_format(const std::string& name, std::size_t max_bytes) = 0;
  // Makes the text (as UTF8_STRING and its kin) the whole content of the clipboard.
  virtual Status write_text(const std::string& text) = 0;
  // Makes these formats, in this order, the whole content of the clipboard; the program owns it then.
  virtual Status write_formats(std::vector<ClipboardFormat> formats) = 0;
  // Moves on at every change of the clipboard's owner, the program's own writes included; counting
  // starts at the first call.
  virtual std::uint64_t change_count() = 0;
  // The process that owns the clipboard; 0 when nobody does or it cannot be told.
  virtual pid_t owner_process() = 0;
};

}  // namespace larkwell::platform
