#pragma once
// The published record of select-to-capture, and the checks that every selection command shares:
// the current capture, the card's action, a visible toolbar action and the card's busy flag.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "kit/events.h"
#include "platform/app.h"
#include "records/selection_snapshot_json.h"
#include "selection_capture/selection_state.h"

namespace larkwell::selection {

inline constexpr std::string_view kCaptureGoneMessage = "选区已失效，请重新划选";
inline constexpr std::string_view kCaptureUnavailableMessage = "选区暂不可用";
inline constexpr std::string_view kModeUnavailableMessage = "划词状态不可用";
inline constexpr std::string_view kActionChangedMessage = "划词操作已变化，请重新打开";
inline constexpr std::string_view kPreferencesUnavailableMessage = "划词设置不可用";
inline constexpr std::string_view kWindowStateUnavailableMessage = "窗口状态不可用";
inline constexpr std::string_view kSpeechUnavailableMessage = "朗读状态不可用";
inline constexpr std::string_view kBusyMessage = "正在处理，请勿重复操作";

// A plain copy of the state, as the selection windows and the settings page see it.
struct SelectionSnapshot {
  std::uint64_t epoch = 0;
  std::optional<Capture> capture;
  std::string mode;
  bool pinned = false;
  SelectionCapturePreferences preferences;
  std::string status;
  double max_height = 0;
  double max_width = 0;
  std::string theme;
  std::optional<SelectionReceipt> receipt;  // `id` and `text` are written
  std::optional<SpeechStatus> speech;
};

// Copies the state under its locks, in their order; the theme is given.
Result<SelectionSnapshot> build_selection_snapshot(SelectionState& state, std::string theme);
// The theme of the application settings ("system" when they cannot be read), then the above.
Result<SelectionSnapshot> build_selection_snapshot(platform::App& app);

// Compact JSON: epoch, capture, mode, pinned, preferences, status, maxHeight, maxWidth, theme,
// receipt, speech.
std::string serialize_selection_snapshot(const SelectionSnapshot& snapshot);

std::shared_ptr<SelectionState> selection_state(platform::App& app);

// Builds the snapshot and emits it to every window; the outcome is only traced.
void publish_selection_state(platform::App& app);
// Replaces the status line (left alone when its lock is broken) and publishes.
void set_selection_status_message(platform::App& app, std::string text);
void record_trace(platform::App& app, TraceInfo info);
void record_trace(platform::App& app, TraceCode code, std::uint64_t id = 0, std::int32_t stage = 0);

// The capture that a page's request names by epoch and id, or "选区已失效，请重新划选" /
// "选区暂不可用".
Result<Capture> read_current_capture(SelectionState& state, std::uint64_t epoch, std::uint64_t id);
// The mode must be `mode`: "划词操作已变化，请重新打开" / "划词状态不可用".
Status check_current_selection_action(SelectionState& state, std::string_view mode);
// False also when the preferences' lock is broken.
bool is_selection_action_visible(SelectionState& state, SelectionAction action);

// Proof that its holder set the card's busy flag; letting it go clears the flag.
class SelectionBusyGuard {
 public:
  explicit SelectionBusyGuard(std::shared_ptr<SelectionState> state) : state_(std::move(state)) {}
  SelectionBusyGuard(SelectionBusyGuard&& other) noexcept = default;
  SelectionBusyGuard& operator=(SelectionBusyGuard&&) = delete;
  ~SelectionBusyGuard() { clear_selection_busy_flag(); }
  void clear_selection_busy_flag() {
    if (state_) state_->busy.store(false);
    state_.reset();
  }

 private:
  std::shared_ptr<SelectionState> state_;
};
// "正在处理，请勿重复操作" when the flag was already set.
Result<SelectionBusyGuard> acquire_selection_busy_flag(const std::shared_ptr<SelectionState>& state);

}  // namespace larkwell::selection
