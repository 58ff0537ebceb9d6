#include "selection_capture/view.h"

#include "kit/listeners.h"
#include "selection_capture/trace_log.h"
#include "selection_capture/windows.h"

namespace larkwell::selection {

namespace {

void take_selection(platform::App& app, SelectionState& state, const Capture& capture) {
  auto refuse = [&](TraceCode code) { record_trace(app, code, capture.id); };
  if (state.busy.load()) return refuse(TraceCode::host_busy);
  if (capture.id != state.last_pointer_id.load()) return refuse(TraceCode::host_stale);
  {
    auto mode = state.mode.lock();
    if (!mode || (**mode != kModeQuiet && **mode != kModeToolbar)) return refuse(TraceCode::host_mode);
  }
  if (is_capture_app_excluded(state, capture.app)) return refuse(TraceCode::host_excluded);

  // Each takes its own lock in turn; one that is broken is skipped.
  if (auto receipt = state.receipt.lock()) (*receipt)->receipt.reset();
  if (auto current = state.capture.lock()) **current = capture;
  if (auto mode = state.mode.lock()) **mode = std::string(kModeToolbar);
  record_trace(app, TraceCode::window_attempt, capture.id);
  state.toolbar_placed_for.store(capture.id);
  state.toolbar_measured_for.store(0);

  // Laid out hidden; the page measures itself and asks for the toolbar to be shown.
  hide_selection_window(app, kToolbarLabel);
  Status placed = place_selection_window(app, kToolbarLabel, 620, 66, false, false, capture.rect, false);
  if (!placed.ok()) {
    record_trace(app, TraceCode::window_failed, capture.id, selection_window_error_code(placed.message()));
    if (auto status = state.status.lock()) **status = placed.message();
  }
  publish_selection_state(app);
}

void take_pointer(platform::App& app, SelectionState& state, std::uint64_t id) {
  bool had_receipt = false;
  if (auto receipt = state.receipt.lock()) {
    had_receipt = (*receipt)->receipt.has_value();
    (*receipt)->receipt.reset();
  }
  if (had_receipt) {
    hide_selection_window(app, kToolbarLabel);
    publish_selection_state(app);
  }
  record_trace(app, TraceCode::pointer, id);
  state.last_pointer_id.store(id);

  std::optional<std::string> mode;
  if (auto current = state.mode.lock()) mode = **current;
  if (mode && *mode == kModeQuiet) return;
  if (mode && *mode == kModeToolbar) {
    hide_selection_window(app, kToolbarLabel);
    if (auto capture = state.capture.lock()) (*capture)->reset();
    if (auto current = state.mode.lock()) **current = std::string(kModeQuiet);
    publish_selection_state(app);
    return;
  }
  // A card (or a mode that cannot be read): a press elsewhere closes it unless pinned or busy.
  if (!state.pinned.load() && !state.busy.load()) dismiss_selection(app);
}

}  // namespace

void set_selection_worker_paused(SelectionState& state, bool paused) {
  auto worker = state.worker.lock();
  if (!worker || !**worker) return;
  send_worker_control(***worker, paused);
}

bool is_capture_app_excluded(SelectionState& state, std::string_view app) {
  auto preferences = state.preferences.lock();
  if (!preferences) return true;
  if (!(*preferences)->enabled) return true;
  for (const std::string& excluded : (*preferences)->excluded_apps) {
    if (excluded == app) return true;
  }
  return false;
}

void clear_selection_view(platform::App& app) {
  SelectionState& state = *selection_state(app);
  if (auto speech = state.speech.lock()) (*speech)->translation.reset();
  if (auto receipt = state.receipt.lock()) (*receipt)->receipt.reset();
  if (auto capture = state.capture.lock()) (*capture)->reset();
  if (auto mode = state.mode.lock()) **mode = std::string(kModeQuiet);
  state.pinned.store(false);
  hide_selection_window(app, kToolbarLabel);
  if (auto card = app.window(kCardLabel)) {
    (void)card->set_always_on_top(false);  // failures of these window calls are ignored
    (void)card->hide();
  }
  set_selection_worker_paused(state, false);
  publish_selection_state(app);
}

void dismiss_selection(platform::App& app) {
  (void)run_on_window_thread_and_wait(app, [&app]() -> Status {
    clear_selection_view(app);
    return {};
  });
}

void dismiss_selection_for_epoch(platform::App& app, std::uint64_t epoch) {
  (void)run_on_window_thread_and_wait(app, [&app, epoch]() -> Status {
    if (selection_state(app)->epoch.load() == epoch) clear_selection_view(app);
    return {};
  });
}

void handle_selection_worker_event(platform::App& app, const Event& event) {
  SelectionState& state = *selection_state(app);
  TraceInfo info;
  switch (event.kind) {
    case EventKind::diagnostic:
      return record_trace(app, event.info);
    case EventKind::ready:
      record_trace(app, TraceCode::ready);
      return set_selection_status_message(app, "划词按钮已开启");
    case EventKind::stopped:
      return set_selection_status_message(app, "划词按钮已停止");
    case EventKind::status:
      info.code = TraceCode::status;
      info.reason = status_code_reason(event.code);
      record_trace(app, std::move(info));
      return set_selection_status_message(app, std::string(status_code_text(event.code)));
    case EventKind::pointer:
      return take_pointer(app, state, event.id);
    case EventKind::selection:
      return take_selection(app, state, event.capture);
  }
}

void AppWorkerEvents::handle(std::uint64_t generation, const Event& event) {
  if (event.kind != EventKind::pointer && event.kind != EventKind::selection) {
    return handle_selection_worker_event(app_, event);
  }
  // On the window thread, and only while this worker's generation is still current; the reader
  // goes on after a second whatever happened.
  platform::App& app = app_;
  (void)run_on_window_thread_and_wait(app, [&app, generation, event]() -> Status {
    if (selection_state(app)->epoch.load() == generation) handle_selection_worker_event(app, event);
    return {};
  });
}

void AppWorkerEvents::record_trace(const TraceInfo& info) { selection::record_trace(app_, info); }

void AppWorkerEvents::set_status(std::string text) { set_selection_status_message(app_, std::move(text)); }

}  // namespace larkwell::selection

namespace larkwell::selection {

std::optional<SelectionReceipt> build_selection_receipt(ReceiptSlot& slot, bool appended, std::size_t count,
                                                        const SelectionRect& rect) {
  if (count == 0) return std::nullopt;
  SelectionReceipt receipt;
  receipt.id = next_nonzero_id(slot.next_receipt_id);
  receipt.text = appended     ? "已追加成功"
                 : count == 1 ? "已添加成功"
                              : "已添加 " + std::to_string(count) + " 项待办";
  receipt.rect = rect;
  slot.receipt = receipt;
  return receipt;
}

void post_selection_receipt(platform::App& app, std::uint64_t epoch, std::uint64_t id,
                            const SelectionRect& rect, bool appended, std::size_t count) {
  (void)run_on_window_thread_and_wait(app, [&app, epoch, id, rect, appended, count]() -> Status {
    SelectionState& state = *selection_state(app);
    // The selection may have gone meanwhile: then no receipt is shown.
    if (!read_current_capture(state, epoch, id).ok()) return {};
    clear_selection_view(app);
    std::optional<SelectionReceipt> receipt;
    {
      auto slot = state.receipt.lock();
      if (!slot) return {};
      receipt = build_selection_receipt(**slot, appended, count, rect);
    }
    if (!receipt) return {};
    if (!place_receipt_notice(app, receipt->rect[0], receipt->rect[1], 438, 80).ok()) {
      if (auto slot = state.receipt.lock(); slot && (*slot)->receipt && (*slot)->receipt->id == receipt->id) {
        (*slot)->receipt.reset();
      }
      return {};
    }
    publish_selection_state(app);
    return {};
  });
  platform::Json payload = {{"action", appended ? "append" : "create"}};
  (void)app.emit_to("floating", kTaskActionFeedbackEvent, payload);  // a failed emit is ignored
}

}  // namespace larkwell::selection

namespace larkwell::selection {

void dismiss_on_close_request(platform::App& app) {
  auto state = app.try_state<SelectionState>();
  if (state && !state->busy.load()) dismiss_selection(app);
}

void listen_for_selection_windows(platform::App& app) {
  // A toolbar or card on the screen takes the new theme at once, not at the next selection.
  listen_for_settings_saved(app, [](platform::App& saved) { publish_selection_state(saved); });
  // Selection windows are never destroyed: a close only dismisses the selection.
  for (const char* label : {"selection-card", "selection-toolbar"}) {
    handle_events_of(app, label, [](platform::Window& window, platform::WindowEvent& event) {
      if (event.kind() != platform::WindowEventKind::close_requested) return false;
      event.prevent_close();
      dismiss_on_close_request(window.app());
      return true;
    });
  }
}

}  // namespace larkwell::selection
