#include "selection_capture/selection_commands.h"

#include <cmath>

#include "base/text.h"
#include "json/read.h"
#include "kit/commands.h"
#include "kit/copy_lock.h"
#include "kit/events.h"
#include "records/preference_args.h"
#include "records/selection_capture_json.h"
#include "selection_capture/failure.h"
#include "selection_capture/selection_command_refusals.h"
#include "selection_capture/snapshot.h"
#include "selection_capture/speech.h"
#include "selection_capture/view.h"
#include "selection_capture/windows.h"
#include "windows/main_window.h"

namespace larkwell {

using platform::InvokeRequest;
using namespace selection;

namespace {

using selection::failure;
using selection::kWrongWindowMessage;
using selection::reject;

constexpr std::string_view kBadSizeMessage = "浮窗尺寸无效";
constexpr std::string_view kCopyFailedMessage = "复制未完成，请重试";
constexpr double kCardWidth = 438;
constexpr double kCardHeight = 320;

bool called_from(const InvokeRequest& request, std::initializer_list<std::string_view> labels) {
  for (std::string_view label : labels) {
    if (request.window == label) return true;
  }
  return false;
}

bool finite_within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

void answer_selection_text(InvokeRequest& request, const Result<std::string>& text) {
  if (!text.ok()) return (void)request.resolver.reject(text.message());
  request.resolver.resolve_text(*text);
}

std::string speech_status_text(const SpeechStatus& status) {
  std::string out;
  serialize_speech_status(status, out);
  return out;
}

// Puts the text on the clipboard while holding the copy lock.
Status copy_to_clipboard(platform::App& app, const std::string& text) {
  LARKWELL_TRY(SelectionCopyGuard guard, acquire_selection_copy_mutex());
  if (!app.clipboard().write_text(text).ok()) return failure(kCopyFailedMessage);
  return {};
}

// The toolbar's copy: the capture's text on the clipboard, then the toolbar goes away if it
// still shows this capture.
Status copy_capture_and_dismiss(platform::App& app, std::uint64_t epoch, std::uint64_t id) {
  SelectionState& state = *selection_state(app);
  LARKWELL_TRY(Capture capture, read_current_capture(state, epoch, id));
  LARKWELL_TRY_STATUS(copy_to_clipboard(app, capture.text));
  (void)run_on_window_thread_and_wait(app, [&app, epoch, id]() -> Status {
    SelectionState& s = *selection_state(app);
    if (read_current_capture(s, epoch, id).ok() && check_current_selection_action(s, kModeToolbar).ok()) {
      clear_selection_view(app);
    }
    return {};
  });
  return {};
}

// On the window thread: a new read-aloud of the capture's text or of the card's translation.
Result<SpeechStatus> begin_selection_speech(platform::App& app, std::uint64_t epoch, std::uint64_t id,
                                            bool translated) {
  SelectionState& state = *selection_state(app);
  LARKWELL_TRY(Capture capture, read_current_capture(state, epoch, id));
  if (translated) {
    LARKWELL_TRY_STATUS(check_current_selection_action(state, "translate"));
  } else if (!is_selection_action_visible(state, SelectionAction::read_aloud)) {
    return failure("这个划词按钮已隐藏");
  }
  bool enabled = false;
  {
    auto preferences = state.preferences.lock();
    if (!preferences) return failure(kPreferencesUnavailableMessage);
    enabled = (*preferences)->enabled;
  }
  SpeechStatus started;
  {
    auto slot = state.speech.lock();
    if (!slot) return failure(kSpeechUnavailableMessage);
    if (epoch != state.epoch.load() || !enabled) return failure(kCaptureGoneMessage);
    std::string text = capture.text;
    std::string language(speech_language_of(text));
    if (translated) {
      const auto& translation = (*slot)->translation;
      if (!translation || translation->epoch != epoch || translation->capture_id != id)
        return failure("请先完成翻译");
      if (translation->language != "zh-CN" && translation->language != "en-US") {
        return failure("当前朗读仅支持中文和英语译文");
      }
      text = translation->text;
      language = translation->language;
    }
    started = start_speech_record(**slot, epoch, id, translated, std::move(text), language);
    started.rect = capture.rect;
    (*slot)->status->rect = capture.rect;
  }
  publish_selection_state(app);
  return started;
}

Result<SpeechStatus> run_speech_start_on_window_thread(platform::App& app, std::uint64_t epoch,
                                                       std::uint64_t id, bool translated) {
  return run_on_window_thread_and_wait(
      app, [&app, epoch, id, translated] { return begin_selection_speech(app, epoch, id, translated); });
}

}  // namespace

void larkwell_selection_snapshot(InvokeRequest& request) {
  if (!called_from(request, {kToolbarLabel, kCardLabel, "main"})) return reject(request, kWrongWindowMessage);
  auto snapshot = build_selection_snapshot(*request.app);
  if (request.window != "main") {
    TraceInfo info;
    info.code = TraceCode::view_snapshot;
    info.id = snapshot.ok() && snapshot->capture ? snapshot->capture->id : 0;
    info.result = snapshot.ok() ? 1 : -1;
    info.stage = request.window == kToolbarLabel ? 1 : 2;
    record_trace(*request.app, std::move(info));
  }
  if (!snapshot.ok()) return (void)request.resolver.reject(snapshot.message());
  request.resolver.resolve_text(serialize_selection_snapshot(*snapshot));
}

void larkwell_selection_pin(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(bool pinned, args.boolean("pinned"));
  if (!called_from(request, {kCardLabel})) return reject(request, kWrongWindowMessage);
  platform::App& app = *request.app;
  auto card = app.window(kCardLabel);
  if (!card || !card->set_always_on_top(pinned).ok()) return reject(request, "置顶状态修改失败");
  selection_state(app)->pinned.exchange(pinned);
  publish_selection_state(app);
  request.resolver.resolve(nullptr);
}

void larkwell_selection_copy(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t epoch, args.required("epoch", json::read_u64));
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  LARKWELL_ARG(std::optional<std::string> text, args.optional_text("text"));
  if (!called_from(request, {kToolbarLabel, kCardLabel})) return reject(request, kWrongWindowMessage);
  platform::App& app = *request.app;
  if (auto capture = read_current_capture(*selection_state(app), epoch, id); !capture.ok()) {
    return (void)request.resolver.reject(capture.message());
  }
  if (!text) return answer_status(request, copy_capture_and_dismiss(app, epoch, id));
  if (request.window != kCardLabel) return reject(request, kWrongWindowMessage);
  const std::size_t length = scalar_count(*text);
  if (length < 1 || length > 20000) return reject(request, "复制内容无效或过长");
  answer_status(request, copy_to_clipboard(app, *text));
}

void larkwell_selection_open(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t epoch, args.required("epoch", json::read_u64));
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  LARKWELL_ARG(SelectionAction action, args.required("action", read_selection_action));
  if (!called_from(request, {kToolbarLabel, kCardLabel})) return reject(request, kWrongWindowMessage);
  platform::App& app = *request.app;
  SelectionState& state = *selection_state(app);
  if (auto capture = read_current_capture(state, epoch, id); !capture.ok()) {
    return (void)request.resolver.reject(capture.message());
  }
  if (!is_selection_action_visible(state, action)) return reject(request, "这个划词按钮已隐藏");
  if (action == SelectionAction::copy)
    return answer_status(request, copy_capture_and_dismiss(app, epoch, id));
  if (action == SelectionAction::read_aloud) {
    auto started = run_speech_start_on_window_thread(app, epoch, id, false);
    if (!started.ok()) return (void)request.resolver.reject(started.message());
    return (void)request.resolver.resolve(nullptr);
  }
  if (state.busy.load()) return reject(request, "正在处理，请稍候");
  Status opened = run_on_window_thread_and_wait(app, [&app, action]() -> Status {
    SelectionState& s = *selection_state(app);
    {
      auto mode = s.mode.lock();
      if (!mode) return failure(kModeUnavailableMessage);
      **mode = std::string(selection_action_name(action));
    }
    // No new selections while the card is open.
    set_selection_worker_paused(s, true);
    hide_selection_window(app, kToolbarLabel);
    LARKWELL_TRY_STATUS(
        place_selection_window_at_capture(app, kCardLabel, kCardWidth, kCardHeight, true, true));
    publish_selection_state(app);
    return {};
  });
  answer_status(request, opened);
}

void larkwell_selection_resize(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t epoch, args.required("epoch", json::read_u64));
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  LARKWELL_ARG(double width, args.required("width", json::read_f64));
  LARKWELL_ARG(double height, args.required("height", json::read_f64));
  if (!called_from(request, {kToolbarLabel, kCardLabel})) return reject(request, kWrongWindowMessage);
  if (!(std::isfinite(width) && width >= 25) || !finite_within(height, 25, 10000))
    return reject(request, kBadSizeMessage);
  platform::App& app = *request.app;
  const std::string label = request.window;
  answer_status(
      request, run_on_window_thread_and_wait(app, [&app, label, epoch, id, width, height]() -> Status {
        SelectionState& state = *selection_state(app);
        LARKWELL_TRY_STATUS(read_current_capture(state, epoch, id));
        auto window = app.window(label);
        if (!window) return failure(kWindowsNotReadyMessage);
        std::string mode;
        {
          auto current = state.mode.lock();
          if (!current) return failure(kModeUnavailableMessage);
          mode = **current;
        }
        const bool toolbar = label == kToolbarLabel;
        bool wanted = false;
        if (toolbar) {
          wanted = mode == kModeToolbar;
        } else {
          auto visible = window->is_visible();
          wanted = (mode == "generate" || mode == "readAloud" || mode == "translate" || mode == "append") &&
                   visible.ok() && *visible;
        }
        if (!wanted) return failure("划词浮窗已收起");
        record_trace(app, TraceCode::view_measured, id);
        if (toolbar) {
          LARKWELL_TRY_STATUS(
              place_selection_window_at_capture(app, kToolbarLabel, width, height, false, false));
          state.toolbar_measured_for.store(id);
          return {};
        }
        return place_selection_window_at_capture(app, kCardLabel, width, height, false, true);
      }));
}

void larkwell_selection_present(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t epoch, args.required("epoch", json::read_u64));
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  if (!called_from(request, {kToolbarLabel})) return reject(request, kWrongWindowMessage);
  platform::App& app = *request.app;
  answer_status(request, run_on_window_thread_and_wait(app, [&app, epoch, id]() -> Status {
                  SelectionState& state = *selection_state(app);
                  LARKWELL_TRY_STATUS(read_current_capture(state, epoch, id));
                  LARKWELL_TRY_STATUS(check_current_selection_action(state, kModeToolbar));
                  // Shown only once the page has measured this capture's toolbar, and no press came since.
                  if (state.toolbar_placed_for.load() != id || state.toolbar_measured_for.load() != id ||
                      state.last_pointer_id.load() != id) {
                    return failure("选区已失效");
                  }
                  LARKWELL_TRY(bool shown, show_selection_toolbar(app));
                  if (shown) record_trace(app, TraceCode::window_shown, id);
                  return {};
                }));
}

void larkwell_selection_dismiss(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(bool escape, args.boolean("escape"));
  if (!called_from(request, {kToolbarLabel, kCardLabel})) return reject(request, kWrongWindowMessage);
  platform::App& app = *request.app;
  SelectionState& state = *selection_state(app);
  if (state.busy.load() || (escape && state.pinned.load())) return (void)request.resolver.resolve(false);
  dismiss_selection(app);
  request.resolver.resolve(true);
}

void larkwell_selection_settings(InvokeRequest& request) {
  if (!called_from(request, {kToolbarLabel})) return reject(request, kWrongWindowMessage);
  platform::App& app = *request.app;
  dismiss_selection(app);
  if (Status revealed = reveal_main_window(app); !revealed.ok())
    return (void)request.resolver.reject(revealed.message());
  if (!app.emit_to("main", kSelectionOpenSettingsEvent, nullptr).ok())
    return reject(request, "未能打开划词设置");
  request.resolver.resolve(nullptr);
}

void larkwell_selection_speech_start(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t epoch, args.required("epoch", json::read_u64));
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  LARKWELL_ARG(bool translated, args.boolean("translated"));
  if (request.window != (translated ? kCardLabel : kToolbarLabel))
    return reject(request, kWrongWindowMessage);
  auto started = run_speech_start_on_window_thread(*request.app, epoch, id, translated);
  answer_selection_text(request, started.ok() ? Result<std::string>(speech_status_text(*started))
                                              : Result<std::string>(started.error()));
}

void larkwell_selection_speech_status(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  LARKWELL_ARG(std::string phase, args.text("phase"));
  if (!called_from(request, {kToolbarLabel})) return reject(request, kWrongWindowMessage);
  platform::App& app = *request.app;
  answer_status(request, run_on_window_thread_and_wait(app, [&app, id, phase]() -> Status {
                  bool changed = false;
                  {
                    auto slot = selection_state(app)->speech.lock();
                    if (!slot) return failure(kSpeechUnavailableMessage);
                    LARKWELL_TRY_STATUS(apply_speech_phase(**slot, id, phase, changed));
                  }
                  if (changed) {
                    hide_idle_selection_toolbar(app);
                    publish_selection_state(app);
                  }
                  return {};
                }));
}

void larkwell_selection_speech_control(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  LARKWELL_ARG(std::string action, args.text("action"));
  if (!called_from(request, {kToolbarLabel, kCardLabel})) return reject(request, kWrongWindowMessage);
  platform::App& app = *request.app;
  answer_status(request, run_on_window_thread_and_wait(app, [&app, id, action]() -> Status {
                  {
                    auto slot = selection_state(app)->speech.lock();
                    if (!slot) return failure(kSpeechUnavailableMessage);
                    LARKWELL_TRY_STATUS(apply_speech_action(**slot, id, action));
                  }
                  hide_idle_selection_toolbar(app);
                  publish_selection_state(app);
                  return {};
                }));
}

void larkwell_selection_speech_present(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  LARKWELL_ARG(double width, args.required("width", json::read_f64));
  LARKWELL_ARG(double height, args.required("height", json::read_f64));
  if (!called_from(request, {kToolbarLabel})) return reject(request, kWrongWindowMessage);
  if (!finite_within(width, 25, 500) || !finite_within(height, 25, 180))
    return reject(request, kBadSizeMessage);
  platform::App& app = *request.app;
  answer_status(request, run_on_window_thread_and_wait(app, [&app, id, width, height]() -> Status {
                  SelectionState& state = *selection_state(app);
                  SpeechStatus status;
                  {
                    auto slot = state.speech.lock();
                    if (!slot) return failure(kSpeechUnavailableMessage);
                    LARKWELL_TRY(status, snapshot_speech_status(**slot, id));
                  }
                  {
                    auto capture = state.capture.lock();
                    if (!capture) return failure(kCaptureUnavailableMessage);
                    if (**capture) return failure("已有新的划词操作");
                  }
                  {
                    auto receipt = state.receipt.lock();
                    if (!receipt) return failure(kModeUnavailableMessage);
                    if ((*receipt)->receipt) return failure("已有新的划词操作");
                  }
                  LARKWELL_TRY_STATUS(place_selection_window(app, kToolbarLabel, width, height, false, false,
                                                             status.rect, true));
                  LARKWELL_TRY_STATUS(show_selection_toolbar(app));
                  return {};
                }));
}

void larkwell_selection_receipt_present(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  LARKWELL_ARG(double width, args.required("width", json::read_f64));
  LARKWELL_ARG(double height, args.required("height", json::read_f64));
  if (!called_from(request, {kToolbarLabel})) return reject(request, kWrongWindowMessage);
  if (!finite_within(width, 1, 1000) || !finite_within(height, 1, 1000))
    return reject(request, kBadSizeMessage);
  platform::App& app = *request.app;
  answer_status(request, run_on_window_thread_and_wait(app, [&app, id, width, height]() -> Status {
                  SelectionRect anchor{};
                  {
                    auto slot = selection_state(app)->receipt.lock();
                    if (!slot) return failure(kModeUnavailableMessage);
                    if (!(*slot)->receipt || (*slot)->receipt->id != id) return failure("提示已失效");
                    anchor = (*slot)->receipt->rect;
                  }
                  LARKWELL_TRY_STATUS(place_receipt_notice(app, anchor[0], anchor[1], width, height));
                  LARKWELL_TRY_STATUS(show_selection_toolbar(app));
                  return {};
                }));
}

void larkwell_selection_receipt_dismiss(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  if (!called_from(request, {kToolbarLabel})) return reject(request, kWrongWindowMessage);
  platform::App& app = *request.app;
  answer_status(request, run_on_window_thread_and_wait(app, [&app, id]() -> Status {
                  bool dropped = false;
                  {
                    auto slot = selection_state(app)->receipt.lock();
                    if (!slot) return failure(kModeUnavailableMessage);
                    if ((*slot)->receipt && (*slot)->receipt->id == id) {
                      (*slot)->receipt.reset();
                      dropped = true;
                    }
                  }
                  if (dropped) {
                    hide_selection_window(app, kToolbarLabel);
                    publish_selection_state(app);
                  }
                  return {};
                }));
}

}  // namespace larkwell
