#include "platform/fakes/recording_services.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace larkwell::platform {

// ---- dialogs

void RecordingDialogs::queue(Answer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<RecordingDialogs::Asked> RecordingDialogs::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

RecordingDialogs::Answer RecordingDialogs::next(Asked asked) {
  std::lock_guard lock(mutex_);
  asked_.push_back(std::move(asked));
  if (answers_.empty()) return {};
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  if (answer.kind == Answer::Kind::broken) throw std::runtime_error("the dialog broke down");
  return answer;
}

namespace {

std::optional<std::filesystem::path> first_path(const RecordingDialogs::Answer& answer) {
  if (answer.kind != RecordingDialogs::Answer::Kind::paths || answer.paths.empty()) return std::nullopt;
  return answer.paths.front();
}

}  // namespace

std::optional<std::filesystem::path> RecordingDialogs::pick_folder(const FileDialogOptions& o) {
  return first_path(next({Kind::pick_folder, o, {}}));
}
std::optional<std::filesystem::path> RecordingDialogs::pick_file(const FileDialogOptions& o) {
  return first_path(next({Kind::pick_file, o, {}}));
}
std::optional<std::filesystem::path> RecordingDialogs::save_file(const FileDialogOptions& o) {
  return first_path(next({Kind::save_file, o, {}}));
}

void RecordingDialogs::message(const MessageOptions& options) { (void)next({Kind::message, {}, options}); }

bool RecordingDialogs::confirm(const MessageOptions& options) {
  Answer answer = next({Kind::confirm, {}, options});
  return answer.kind == Answer::Kind::button && (answer.button == "ok" || answer.button == "yes");
}

const char* dialog_kind_name(RecordingDialogs::Kind kind) {
  switch (kind) {
    case RecordingDialogs::Kind::pick_folder:
      return "pick-folder";
    case RecordingDialogs::Kind::pick_file:
      return "pick-file";
    case RecordingDialogs::Kind::save_file:
      return "save-file";
    case RecordingDialogs::Kind::message:
      return "message";
    case RecordingDialogs::Kind::confirm:
      return "confirm";
  }
  return "message";
}

// ---- tray

Status RecordedTray::create(TrayConfig config) {
  std::lock_guard lock(mutex_);
  if (fail_next_) {
    std::string text = std::move(*fail_next_);
    fail_next_.reset();
    return fail(text);
  }
  config_ = std::move(config);
  return {};
}

Status RecordedTray::set_tooltip(const std::string& tooltip) {
  std::lock_guard lock(mutex_);
  if (!config_) return fail("no tray icon");
  config_->tooltip = tooltip;
  return {};
}

Status RecordedTray::set_menu(std::vector<TrayMenuItem> menu) {
  std::lock_guard lock(mutex_);
  if (!config_) return fail("no tray icon");
  config_->menu = std::move(menu);
  return {};
}

std::vector<TrayMenuItem> RecordedTray::menu() const {
  std::lock_guard lock(mutex_);
  return config_ ? config_->menu : std::vector<TrayMenuItem>{};
}

Status RecordedTray::remove() {
  std::lock_guard lock(mutex_);
  config_.reset();
  return {};
}

std::optional<RecordedTray::Icon> RecordedTray::icon() const {
  std::lock_guard lock(mutex_);
  if (!config_) return std::nullopt;
  return Icon{config_->icon.width, config_->icon.height, config_->tooltip};
}

bool RecordedTray::fire(const TrayEvent& event) {
  std::function<void(const TrayEvent&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!config_) return false;
    handler = config_->on_event;
  }
  if (handler) handler(event);
  return true;
}

void RecordedTray::fail_next_create(std::string text) {
  std::lock_guard lock(mutex_);
  fail_next_ = std::move(text);
}

// ---- notifications

Result<std::uint32_t> RecordingNotifications::show(const Notification& notification,
                                                   std::function<void(const std::string&)> on_action) {
  std::lock_guard lock(mutex_);
  std::uint32_t id = next_id_++;
  shown_.push_back({id, notification});
  if (on_action) handlers_.emplace(id, std::move(on_action));
  return id;
}

Status RecordingNotifications::close(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  handlers_.erase(id);
  for (auto& s : shown_) {
    if (s.id == id) s.open = false;
  }
  return {};
}

std::vector<RecordingNotifications::Shown> RecordingNotifications::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

bool RecordingNotifications::press(std::uint32_t id, const std::string& action) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    Shown* pressed = nullptr;
    for (auto& s : shown_) {
      if (s.id == id) pressed = &s;
    }
    if (!pressed) return false;
    if (!pressed->open) return true;
    if (auto it = handlers_.find(id); it != handlers_.end()) handler = it->second;
    // A button answers the notification once; the body's click leaves it.
    if (!pressed->notification.actions.empty() && action != "default") {
      pressed->open = false;
      handlers_.erase(id);
    }
  }
  if (handler) handler(action);
  return true;
}

// ---- hot keys

void InMemoryHotKeys::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

Status InMemoryHotKeys::register_shortcut(const std::string& shortcut) {
  std::lock_guard lock(mutex_);
  if (held_elsewhere_.count(shortcut))
    return fail("the shortcut " + shortcut + " is held by another program");
  if (!registered_.insert(shortcut).second)
    return fail("the shortcut " + shortcut + " is already registered");
  return {};
}

Status InMemoryHotKeys::unregister_shortcut(const std::string& shortcut) {
  std::lock_guard lock(mutex_);
  if (!registered_.erase(shortcut)) return fail("the shortcut " + shortcut + " is not registered");
  return {};
}

void InMemoryHotKeys::unregister_all() {
  std::lock_guard lock(mutex_);
  registered_.clear();
}

bool InMemoryHotKeys::is_registered(const std::string& shortcut) {
  std::lock_guard lock(mutex_);
  return registered_.count(shortcut) > 0;
}

void InMemoryHotKeys::hold_elsewhere(const std::string& shortcut) {
  std::lock_guard lock(mutex_);
  held_elsewhere_.insert(shortcut);
}

std::set<std::string> InMemoryHotKeys::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

bool InMemoryHotKeys::press(const std::string& shortcut) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (!registered_.count(shortcut)) return false;
    handler = handler_;
  }
  if (handler) {
    handler(shortcut, ShortcutState::pressed);
    handler(shortcut, ShortcutState::released);
  }
  return true;
}

// ---- opener

Status RecordingOpener::record(std::string kind, std::string target) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(*failure_);
  opened_.push_back({std::move(kind), std::move(target)});
  return {};
}

Status RecordingOpener::open_url(const std::string& url) { return record("url", url); }
Status RecordingOpener::open_path(const std::filesystem::path& path) { return record("path", path.string()); }
Status RecordingOpener::reveal_path(const std::filesystem::path& path) {
  return record("reveal", path.string());
}

std::vector<RecordingOpener::Opened> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void RecordingOpener::fail_with(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

// ---- autostart

Status RecordingAutostart::enable() {
  std::lock_guard lock(mutex_);
  enabled_ = true;
  return {};
}

Status RecordingAutostart::disable() {
  std::lock_guard lock(mutex_);
  enabled_ = false;
  return {};
}

Result<bool> RecordingAutostart::is_enabled() {
  std::lock_guard lock(mutex_);
  return enabled_;
}

// ---- clipboard

void InMemoryClipboard::set(std::vector<Target> targets, std::set<std::string> failing, pid_t owner) {
  std::lock_guard lock(mutex_);
  targets_ = std::move(targets);
  failing_ = std::move(failing);
  owner_ = owner;
  ++changes_;
}

std::uint64_t InMemoryClipboard::change_count() {
  std::lock_guard lock(mutex_);
  return changes_;
}

pid_t InMemoryClipboard::owner_process() {
  std::lock_guard lock(mutex_);
  return targets_.empty() ? 0 : owner_;
}

void InMemoryClipboard::fail_writes(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  write_failure_ = std::move(message);
}

std::vector<InMemoryClipboard::Target> InMemoryClipboard::content() {
  std::lock_guard lock(mutex_);
  return targets_;
}

Status InMemoryClipboard::write_formats(std::vector<ClipboardFormat> formats) {
  std::vector<Target> targets;
  for (auto& f : formats) targets.push_back({std::move(f.name), std::move(f.bytes)});
  {
    std::lock_guard lock(mutex_);
    if (write_failure_) return fail(*write_failure_);
  }
  set(std::move(targets), {}, ::getpid());
  return {};
}

ClipboardRead<std::vector<std::string>> InMemoryClipboard::targets() {
  std::lock_guard lock(mutex_);
  ClipboardRead<std::vector<std::string>> read;
  if (failing_.contains("TARGETS")) {
    read.outcome = ClipboardOutcome::failed;
    read.error = ETIMEDOUT;
    return read;
  }
  read.outcome = ClipboardOutcome::value;
  if (!targets_.empty()) read.value = {"TARGETS", "TIMESTAMP"};
  for (const auto& t : targets_) read.value.push_back(t.name);
  return read;
}

ClipboardRead<std::string> InMemoryClipboard::contents(const std::string& target, std::size_t max_bytes) {
  std::lock_guard lock(mutex_);
  ClipboardRead<std::string> read;
  if (failing_.contains(target)) {
    read.outcome = ClipboardOutcome::failed;
    read.error = ETIMEDOUT;
    return read;
  }
  for (const auto& t : targets_) {
    if (t.name != target) continue;
    if (t.bytes.size() > max_bytes) {
      read.outcome = ClipboardOutcome::failed;
      read.error = EFBIG;
      return read;
    }
    read.outcome = ClipboardOutcome::value;
    read.value = t.bytes;
    return read;
  }
  return read;
}

Status InMemoryClipboard::write_text(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    if (write_failure_) return fail(*write_failure_);
  }
  set({{std::string(kTextTarget), text}}, {}, ::getpid());
  return {};
}

}  // namespace larkwell::platform
