#include "tasks/task_commands.h"

#include "json/read.h"
#include "kit/commands.h"
#include "kit/diagnostics_sink.h"
#include "records/todo_draft_args.h"
#include "records/workflow_json.h"
#include "records/workflow_stage_args.h"
#include "store/archive.h"
#include "store/create.h"
#include "store/edit.h"
#include "store/list.h"
#include "store/marks.h"
#include "store/settings_rows.h"
#include "store/status.h"
#include "store/steps.h"
#include "store/workflow.h"
#include "store/workflow_definition.h"

namespace larkwell {

using platform::InvokeRequest;
using platform::Json;

namespace {

platform::JsonText workflow_answer(const WorkflowDefinition& definition) {
  platform::JsonText answer;
  serialize_workflow_definition(definition, answer.text);
  return answer;
}

// A change whose value is one task, answered as that task.
template <class Body>
void change_task(InvokeRequest& request, Body body) {
  run_command_job(request, [body = std::move(body)](InvokeRequest& r) {
    answer(r, change_storage(r, body), task_answer);
  });
}

// Create and edit: a change of one task whose outcome is also recorded in the diagnostics ring,
// after the notifications, on failure as on success.
template <class Body>
void save_task(InvokeRequest& request, Body body) {
  run_command_job(request, [body = std::move(body)](InvokeRequest& r) {
    const MonotonicTime start = monotonic_now();
    auto saved = change_storage(r, body);
    std::shared_ptr<DiagnosticsSink> ring = r.app->try_state<DiagnosticsSink>();
    record_operation_outcome(ring.get(), OperationKind::task_save, OperationStage::persist,
                             saved.ok() ? std::nullopt : std::optional<ErrorCode>(ErrorCode::unknown),
                             std::nullopt, std::nullopt, start);
    answer(r, saved, task_answer);
  });
}

// A list answered with the text its writer makes while the rows are read: a list of 100,000 tasks
// is tens of megabytes, which neither a list of records nor a second copy should add to. Each read
// takes a reader of its own, so that the parts a page asks for at once are read side by side.
template <class Write>
void list_command(InvokeRequest& request, Write write) {
  run_command_job(request, [write](InvokeRequest& r) {
    Result<std::string> text = read_store_rows(*r.app, [&](sqlite::Connection& db) -> Result<std::string> {
      std::string out;
      LARKWELL_TRY_STATUS(write(db, out));
      return out;
    });
    if (!text.ok()) return (void)r.resolver.reject(text.message());
    r.resolver.resolve_text(std::move(text).value());
  });
}

}  // namespace

void larkwell_list_tasks(InvokeRequest& request) { list_command(request, write_visible_tasks_json); }

void larkwell_list_archived(InvokeRequest& request) { list_command(request, write_archived_tasks_json); }

void larkwell_list_task_heads(InvokeRequest& request) {
  list_command(request, write_visible_task_heads_json);
}

void larkwell_get_tasks(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto ids, args.required("ids", [](const json::Value& v) {
    return json::read_sequence(v, json::read_string);
  }));
  list_command(request, [ids = std::move(ids)](sqlite::Connection& db, std::string& out) {
    return write_visible_tasks_by_id_json(db, ids, out);
  });
}

void larkwell_create_task(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto draft, args.required("draft", read_todo_draft));
  save_task(request, [draft = std::move(draft)](OpenStorage& s) {
    return create_task(s.connection, draft, s.attachment_root);
  });
}

void larkwell_update_task(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto id, args.text("id"));
  LARKWELL_ARG(auto draft, args.required("draft", read_todo_draft));
  LARKWELL_ARG(auto expected, args.optional_text("expectedUpdatedAt"));
  save_task(request,
            [id = std::move(id), draft = std::move(draft),
             expected = std::move(expected)](OpenStorage& s) -> Result<TodoTask> {
              LARKWELL_TRY_STATUS(check_expected_updated_at(s, id, expected));
              LARKWELL_TRY_STATUS(check_draft_attachments(s.attachment_root, draft));
              return update_task(s.connection, id, draft);
            });
}

void larkwell_delete_task(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto id, args.text("id"));
  run_command_job(request, [id = std::move(id)](InvokeRequest& r) {
    answer_status(r, change_storage(
                         r, [&](OpenStorage& s) { return delete_task(s.connection, id); }, id));
  });
}

void larkwell_set_status(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto id, args.text("id"));
  LARKWELL_ARG(auto status, args.required("status", read_todo_status));
  LARKWELL_ARG(auto expected, args.optional_text("expectedUpdatedAt"));
  change_task(
      request,
      [id = std::move(id), status, expected = std::move(expected)](OpenStorage& s) -> Result<TodoTask> {
        LARKWELL_TRY_STATUS(check_expected_updated_at(s, id, expected));
        return set_task_status(s.connection, id, status);
      });
}

void larkwell_advance_task(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto id, args.text("id"));
  LARKWELL_ARG(auto expected, args.optional_text("expectedUpdatedAt"));
  change_task(request, [id = std::move(id), expected = std::move(expected)](OpenStorage& s) {
    return advance_task(s.connection, id, expected);
  });
}

void larkwell_move_task_stage(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto id, args.text("id"));
  LARKWELL_ARG(auto stage_id, args.text("stageId"));
  LARKWELL_ARG(auto expected, args.optional_text("expectedUpdatedAt"));
  change_task(request, [id = std::move(id), stage_id = std::move(stage_id), expected = std::move(expected)](
                           OpenStorage& s) { return move_task_stage(s.connection, id, stage_id, expected); });
}

void larkwell_undo_task(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto id, args.text("id"));
  LARKWELL_ARG(auto expected, args.optional_text("expectedUpdatedAt"));
  change_task(request, [id = std::move(id), expected = std::move(expected)](OpenStorage& s) {
    return undo_task_change(s.connection, id, expected);
  });
}

void larkwell_set_steps(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto id, args.text("id"));
  LARKWELL_ARG(auto steps, args.required("steps", read_todo_steps));
  LARKWELL_ARG(auto completed, args.optional_text("completedStepId"));
  LARKWELL_ARG(auto expected, args.optional_text("expectedUpdatedAt"));
  change_task(request, [id = std::move(id), steps = std::move(steps), completed = std::move(completed),
                        expected = std::move(expected)](OpenStorage& s) {
    return set_task_steps(s.connection, id, steps, completed, expected);
  });
}

void larkwell_set_urgent(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto id, args.text("id"));
  LARKWELL_ARG(auto urgent, args.boolean("urgent"));
  change_task(request, [id = std::move(id), urgent](OpenStorage& s) {
    return set_task_urgent(s.connection, id, urgent);
  });
}

void larkwell_set_waiting(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto id, args.text("id"));
  LARKWELL_ARG(auto waiting, args.boolean("waiting"));
  change_task(request, [id = std::move(id), waiting](OpenStorage& s) {
    return set_task_waiting(s.connection, id, waiting);
  });
}

void larkwell_archive_task(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto id, args.text("id"));
  change_task(request, [id = std::move(id)](OpenStorage& s) { return archive_task(s.connection, id); });
}

void larkwell_restore_task(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto id, args.text("id"));
  change_task(request,
              [id = std::move(id)](OpenStorage& s) { return restore_archived_task(s.connection, id); });
}

void larkwell_get_workflow(InvokeRequest& request) {
  run_command_job(request, [](InvokeRequest& r) {
    answer(r, read_storage(*r.app, [](OpenStorage& s) { return get_workflow_definition(s.connection); }),
           workflow_answer);
  });
}

void larkwell_set_workflow(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto stages, args.required("stages", read_workflow_stages));
  LARKWELL_ARG(auto expected_revision, args.required("expectedRevision", json::read_i64));
  run_command_job(request, [stages = std::move(stages), expected_revision](InvokeRequest& r) {
    answer(r,
           change_storage(r,
                          [&](OpenStorage& s) {
                            return set_workflow_definition(s.connection, stages, expected_revision);
                          }),
           workflow_answer);
  });
}

void larkwell_set_theme(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto theme, args.text("theme"));
  run_command_job(request, [theme = std::move(theme)](InvokeRequest& r) {
    answer_status(r, change_storage(r, [&](OpenStorage& s) { return set_theme(s.connection, theme); }));
  });
}

}  // namespace larkwell
