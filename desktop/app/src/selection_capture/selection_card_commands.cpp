#include "selection_capture/selection_commands.h"

#include "base/text.h"
#include "base/uuid.h"
#include "json/read.h"
#include "kit/commands.h"
#include "records/preference_args.h"
#include "records/task_json.h"
#include "records/todo_draft_args.h"
#include "selection_capture/failure.h"
#include "selection_capture/selection_command_refusals.h"
#include "selection_capture/snapshot.h"
#include "selection_capture/speech.h"
#include "selection_capture/start.h"
#include "selection_capture/view.h"
#include "selection_capture/windows.h"
#include "store/create.h"
#include "store/notes.h"
#include "store/preference_jobs.h"

namespace larkwell {

using platform::InvokeRequest;
using namespace selection;

namespace {

using selection::failure;
using selection::kWrongWindowMessage;
using selection::reject;

platform::JsonText tasks_text(const std::vector<TodoTask>& tasks) {
  platform::JsonText answer;
  serialize_todo_tasks(tasks, answer.text);
  return answer;
}

std::size_t count_of(const std::vector<TodoTask>& tasks) { return tasks.size(); }
std::size_t count_of(const TodoTask&) { return 1; }

// The frame of the card's two writes: the capture and the card's action checked under the busy
// flag, one store job, then the announcements and the receipt before the flag is let go.
template <class Job, class Encode>
void write_from_card(InvokeRequest& request, std::uint64_t epoch, std::uint64_t id, std::string_view action,
                     bool appended, Job job, Encode encode) {
  if (request.window != kCardLabel) return reject(request, kWrongWindowMessage);
  auto state = selection_state(*request.app);
  auto capture = read_current_capture(*state, epoch, id);
  if (!capture.ok()) return (void)request.resolver.reject(capture.message());
  auto guard = acquire_selection_busy_flag(state);
  if (!guard.ok()) return (void)request.resolver.reject(guard.message());
  if (Status mode = check_current_selection_action(*state, action); !mode.ok()) {
    return (void)request.resolver.reject(mode.message());
  }
  auto held = std::make_shared<SelectionBusyGuard>(std::move(guard).value());
  run_command_job(request, [held, epoch, id, appended, capture = std::move(capture).value(),
                            job = std::move(job), encode = std::move(encode)](InvokeRequest& r) mutable {
    platform::App& app = *r.app;
    // The job's change tells the windows itself, with the tasks it wrote.
    auto written = job(app, capture);
    if (written.ok()) post_selection_receipt(app, epoch, id, capture.rect, appended, count_of(*written));
    held->clear_selection_busy_flag();
    answer(r, written, encode);
  });
}

}  // namespace

void larkwell_selection_save(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t epoch, args.required("epoch", json::read_u64));
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  LARKWELL_ARG(std::vector<TodoDraft> drafts, args.required("drafts", read_todo_drafts));
  write_from_card(
      request, epoch, id, "generate", false,
      [drafts = std::move(drafts)](platform::App& app, const Capture&) -> Result<std::vector<TodoTask>> {
        if (drafts.empty() || drafts.size() > kMaxDraftsPerSave) return failure(kDraftCountMessage);
        return change_storage(
            app, [&](OpenStorage& s) { return save_drafts(s.connection, drafts, s.attachment_root); },
            kCardLabel);
      },
      tasks_text);
}

void larkwell_selection_append(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t epoch, args.required("epoch", json::read_u64));
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  LARKWELL_ARG(std::string task_id, args.text("taskId"));
  write_from_card(
      request, epoch, id, "append", true,
      [task_id = std::move(task_id)](platform::App& app, const Capture& capture) -> Result<TodoTask> {
        return change_storage(
            app, [&](OpenStorage& s) { return append_task_note(s.connection, task_id, capture.text); },
            kCardLabel);
      },
      task_answer);
}

void larkwell_selection_exclude(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t epoch, args.required("epoch", json::read_u64));
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  if (request.window != kToolbarLabel) return reject(request, kWrongWindowMessage);
  auto capture = read_current_capture(*selection_state(*request.app), epoch, id);
  if (!capture.ok()) return (void)request.resolver.reject(capture.message());
  run_command_job(request, [program = capture->app](InvokeRequest& r) {
    platform::App& app = *r.app;
    auto saved = run_blocking_command([&] {
      return with_storage(app,
                          [&](OpenStorage& s) { return apply_selection_exclusion(s.connection, program); });
    });
    if (!saved.ok()) return (void)r.resolver.reject(saved.message());
    dismiss_selection(app);
    answer_status(r, start_selection_capture(app));
  });
}

void larkwell_selection_preferences(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::optional<SelectionCapturePreferences> preferences,
               args.optional("preferences", read_selection_capture_preferences));
  if (request.window != "main") return reject(request, kWrongWindowMessage);
  run_command_job(request, [preferences = std::move(preferences)](InvokeRequest& r) {
    platform::App& app = *r.app;
    if (preferences) {
      auto saved = run_blocking_command([&] {
        return with_storage(
            app, [&](OpenStorage& s) { return apply_selection_preferences(s.connection, *preferences); });
      });
      if (!saved.ok()) return (void)r.resolver.reject(saved.message());
      if (Status started = start_selection_capture(app); !started.ok())
        return (void)r.resolver.reject(started.message());
    }
    auto snapshot = build_selection_snapshot(app);
    if (!snapshot.ok()) return (void)r.resolver.reject(snapshot.message());
    r.resolver.resolve_text(serialize_selection_snapshot(*snapshot));
  });
}

}  // namespace larkwell
