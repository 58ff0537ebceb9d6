#pragma once
// What the application does on screen with the worker's events: the toolbar laid out beside a new
// selection, a press elsewhere taking it away, the dismissal of the toolbar and the card, and the
// window-thread hand-over that every selection step goes through.

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include "base/result.h"
#include "kit/events.h"
#include "platform/app.h"
#include "selection_capture/selection_state.h"
#include "selection_capture/snapshot.h"
#include "selection_capture/supervisor.h"

namespace larkwell::selection {

inline constexpr auto kWindowStepWait = std::chrono::seconds(1);

// Runs `step` on the window thread (at once when already there) and waits for its answer at most
// one second: "窗口状态不可用" when it cannot be handed over or does not answer in time. A step
// handed over still runs later.
template <class F>
auto run_on_window_thread_and_wait(platform::App& app, F step) -> decltype(step()) {
  using R = decltype(step());
  if (app.is_window_thread()) return step();
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> answer = promise->get_future();
  const bool posted = app.post([promise, step = std::move(step)]() mutable {
    try {
      promise->set_value(step());
    } catch (...) {
      // A step that failed answers nothing; its caller has its message already.
    }
  });
  if (!posted || answer.wait_for(kWindowStepWait) != std::future_status::ready) {
    return fail(std::string(kWindowStateUnavailableMessage));
  }
  try {
    return answer.get();
  } catch (...) {
    return fail(std::string(kWindowStateUnavailableMessage));
  }
}

// The dismissal itself, on the window thread: translation, receipt and capture dropped, mode
// "quiet", unpinned, both windows hidden, the worker resumed, the state published. The read-aloud
// stays.
void clear_selection_view(platform::App& app);
// clear_selection_view on the window thread, waited for; a failure is ignored.
void dismiss_selection(platform::App& app);
// The same, unless `epoch` has moved on when the step runs.
void dismiss_selection_for_epoch(platform::App& app, std::uint64_t epoch);

// Sends the pause flag to the current worker; nothing without one.
void set_selection_worker_paused(SelectionState& state, bool paused);
// Every capture while capture is off; else a program listed byte for byte.
bool is_capture_app_excluded(SelectionState& state, std::string_view app);

// Applies one accepted event; pointer and selection events on the window thread.
void handle_selection_worker_event(platform::App& app, const Event& event);

// The worker events of the running application.
class AppWorkerEvents final : public WorkerEvents {
 public:
  explicit AppWorkerEvents(platform::App& app) : app_(app) {}
  void handle(std::uint64_t generation, const Event& event) override;
  void record_trace(const TraceInfo& info) override;
  void set_status(std::string text) override;

 private:
  platform::App& app_;
};

}  // namespace larkwell::selection

namespace larkwell::selection {

// The receipt text of a save of `count` tasks or an append; none for a count of 0.
std::optional<SelectionReceipt> build_selection_receipt(ReceiptSlot& slot, bool appended, std::size_t count,
                                                        const SelectionRect& rect);
// After a save or an append from the card: the view dismissed, the receipt stored and laid out at
// the bottom right of the screen, published; then the floating ball is told. Returns nothing.
void post_selection_receipt(platform::App& app, std::uint64_t epoch, std::uint64_t id,
                            const SelectionRect& rect, bool appended, std::size_t count);

}  // namespace larkwell::selection

namespace larkwell::selection {

// The user asked to close a selection window (which always stays): the selection is dismissed
// unless a card operation is running.
void dismiss_on_close_request(platform::App& app);

// The close requests of the selection card and toolbar come to dismiss_on_close_request. Added once
// by set-up.
void listen_for_selection_windows(platform::App& app);

}  // namespace larkwell::selection
