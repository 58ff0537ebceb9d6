#include "floating.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "base/clock.h"
#include "main_window.h"

namespace larkwell {

using platform::Json;

namespace {

constexpr std::array<std::string_view, 4> kTaskIntents = {"due", "edit", "steps", "reminder"};

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The opening failed while the ball's panel wanted the focus: give the ball its focus back, so
// that it does not sit open without it. Nothing here is reported; the opening's own failure is.
void refocus_floating_window(platform::App& app, FloatingState& state) {
  auto ball = app.window(kFloatingWindowLabel);
  if (!ball) return;
  auto has_focus = app.run_on_window_thread([ball] {
    (void)ball->show();
    (void)ball->set_focus();
    auto focused = ball->is_focused();
    return focused.ok() && *focused;
  });
  if (has_focus && *has_focus) (void)record_focus_change(state, true);
}

}  // namespace

FocusChange record_focus_change(FloatingState& state, bool focused) {
  state.focused.store(focused);
  auto handover = state.window_handover.lock();
  if (!handover) return {};
  WindowHandover& h = **handover;
  if (focused) {
    if (h.phase == HandoverPhase::refocus) {
      h.phase = HandoverPhase::idle;
      ++h.generation;
    }
    return {false, h.generation};
  }
  return {h.phase == HandoverPhase::idle, h.generation};
}

Status open_main_with_task_action(platform::App& app, const std::optional<std::string>& task_id, bool settings,
                                  const std::optional<std::string>& intent) {
  if (intent && std::find(kTaskIntents.begin(), kTaskIntents.end(), *intent) == kTaskIntents.end()) {
    return fail(std::string(kUnknownTaskIntentMessage));
  }
  return open_main_window_with_intent(app, task_id, settings, false, intent);
}

Status open_main_window_with_intent(platform::App& app, const std::optional<std::string>& task_id, bool settings,
                                    bool restore, const std::optional<std::string>& intent) {
  using namespace std::chrono;
  const auto since_epoch = wall_now().time_since_epoch();
  if (since_epoch < decltype(since_epoch)::zero()) return fail(std::string(kClockBeforeEpochMessage));
  const auto request_id = static_cast<std::uint64_t>(duration_cast<milliseconds>(since_epoch).count());
  Json payload = Json::object();
  payload["taskId"] = optional_text(task_id);
  payload["intent"] = optional_text(intent);
  payload["settings"] = settings;
  payload["pending"] = !settings && !task_id && !restore;
  payload["restore"] = restore;
  payload["requestId"] = request_id;

  FloatingState& state = app.state<FloatingState>();
  const bool panel_wanted_focus = state.expanded.load() && state.focus_requested.load();

  {
    auto handover = state.window_handover.lock();
    if (!handover) return fail(std::string(kHandoverUnavailableMessage));
    WindowHandover& h = **handover;
    if (h.opening) return fail(std::string(kOpeningInProgressMessage));
    h.phase = HandoverPhase::opening;
    h.opening = true;
    ++h.generation;
  }

  // No handover lock is held from here to the next block: revealing waits for the window thread,
  // whose focus handling takes that lock too.
  Status result;
  if (Status revealed = reveal_main_window(app); !revealed) {
    result = fail(std::string(kRevealFailedPrefix) + revealed.message());
  } else if (!app.emit_to(kMainWindowLabel, kOpenEvent, payload)) {
    result = fail(std::string(kOpenEventFailedMessage));
  }
  const bool refocus = !result && panel_wanted_focus;

  {
    auto handover = state.window_handover.lock();
    // A broken lock leaves `opening` set: later openings are refused rather than racing.
    if (!handover) return fail(std::string(kHandoverUnavailableMessage));
    ++(*handover)->generation;
    (*handover)->phase = refocus ? HandoverPhase::refocus : HandoverPhase::idle;
  }

  if (result) (void)app.emit(kFloatingCollapseEvent, nullptr);
  else if (refocus) refocus_floating_window(app, state);

  if (auto handover = state.window_handover.lock()) (*handover)->opening = false;
  return result;
}

}  // namespace larkwell
