#include "records/remote_task_json.h"

#include "records/repeat_json.h"
#include "records/step_json.h"
#include "records/workflow_json.h"

namespace larkwell {

namespace {
constexpr std::string_view remote_step_members[] = {"id", "text", "completed"};
constexpr std::string_view remote_attachment_members[] = {"id"};
constexpr std::string_view remote_task_members[] = {
    "workflow",           "repeat",    "repeatCompletion", "repeatSourceId", "steps",      "stepCompletion",
    "createdAt",          "id",        "customerName",     "title",          "note",       "status",
    "receivedAt",         "dueAt",     "urgentAt",         "completedAt",    "archivedAt", "reminderAt",
    "reminderRevision",   "category",  "startAt",          "waitingAt",      "deletedAt",  "version",
    "attachmentManifest", "updatedAt",
};
static_assert(std::size(remote_task_members) == 26);
const json_in::RecordShape remote_step_shape{"RemoteStep", remote_step_members, true};
const json_in::RecordShape remote_attachment_shape{"RemoteAttachment", remote_attachment_members, true};
const json_in::RecordShape remote_task_shape{"RemoteTask", remote_task_members, true};

// Optional members: null is none, anything else goes to `read`.
template <class T, class F>
Status read_nullable(json_in::Reader& reader, std::optional<T>& out, F&& read) {
  LARKWELL_TRY(bool is_null, reader.read_null_if_present());
  if (is_null) return {};
  LARKWELL_TRY(T value, read(reader));
  out = std::move(value);
  return {};
}

Status read_text(json_in::Reader& reader, std::optional<std::string>& out) {
  LARKWELL_TRY(out, reader.read_optional_string());
  return {};
}
}  // namespace

Result<RemoteStep> deserialize_remote_step(json_in::Reader& reader) {
  RemoteStep step;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, remote_step_shape, [&](std::size_t i) -> Status {
                 switch (i) {
                   case 0: {
                     LARKWELL_TRY(step.id, reader.read_string());
                     return {};
                   }
                   case 1: {
                     LARKWELL_TRY(step.text, reader.read_string());
                     return {};
                   }
                   default: {
                     LARKWELL_TRY(step.completed, reader.read_bool());
                     return {};
                   }
                 }
               }));
  LARKWELL_TRY_STATUS(json_in::require_members(reader, remote_step_shape, form, {0, 1, 2}));
  return step;
}

Result<RemoteAttachment> deserialize_remote_attachment(json_in::Reader& reader) {
  RemoteAttachment attachment;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, remote_attachment_shape, [&](std::size_t) -> Status {
                 LARKWELL_TRY(attachment.id, reader.read_string());
                 return {};
               }));
  LARKWELL_TRY_STATUS(json_in::require_members(reader, remote_attachment_shape, form, {0}));
  return attachment;
}

Result<std::vector<RemoteStep>> visit_remote_step_seq(json_in::Reader& reader) {
  return json_in::read_list<RemoteStep>(reader, deserialize_remote_step);
}

Result<std::vector<RemoteAttachment>> visit_remote_attachment_seq(json_in::Reader& reader) {
  return json_in::read_list<RemoteAttachment>(reader, deserialize_remote_attachment);
}

Result<RemoteTask> deserialize_remote_task(json_in::Reader& reader) {
  RemoteTask t;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, remote_task_shape, [&](std::size_t i) -> Status {
                 switch (i) {
                   case 0:
                     return read_nullable(reader, t.workflow, deserialize_workflow_task_state);
                   case 1: {
                     t.repeat_given = true;
                     return read_nullable(reader, t.repeat, deserialize_repeat_rule);
                   }
                   case 2:
                     return read_nullable(reader, t.repeat_completion, deserialize_repeat_completion);
                   case 3:
                     return read_text(reader, t.repeat_source_id);
                   case 4:
                     return read_nullable(reader, t.steps, visit_remote_step_seq);
                   case 5:
                     return read_nullable(reader, t.step_completion, deserialize_step_completion);
                   case 6:
                     return read_text(reader, t.created_at);
                   case 7: {
                     LARKWELL_TRY(t.id, reader.read_string());
                     return {};
                   }
                   case 8: {
                     LARKWELL_TRY(t.customer_name, reader.read_string());
                     return {};
                   }
                   case 9: {
                     LARKWELL_TRY(t.title, reader.read_string());
                     return {};
                   }
                   case 10:
                     return read_text(reader, t.note);
                   case 11: {
                     LARKWELL_TRY(t.status, reader.read_string());
                     return {};
                   }
                   case 12:
                     return read_text(reader, t.received_at);
                   case 13:
                     return read_text(reader, t.due_at);
                   case 14:
                     return read_text(reader, t.urgent_at);
                   case 15:
                     return read_text(reader, t.completed_at);
                   case 16:
                     return read_text(reader, t.archived_at);
                   case 17:
                     return read_text(reader, t.reminder_at);
                   case 18:
                     return read_nullable(reader, t.reminder_revision, [](json_in::Reader& r) {
                       return r.read_integer(INT64_MIN, INT64_MAX, "i64");
                     });
                   case 19:
                     return read_text(reader, t.category);
                   case 20:
                     return read_text(reader, t.start_at);
                   case 21:
                     return read_text(reader, t.waiting_at);
                   case 22:
                     return read_text(reader, t.deleted_at);
                   case 23: {
                     LARKWELL_TRY(t.version, reader.read_integer(INT64_MIN, INT64_MAX, "i64"));
                     return {};
                   }
                   case 24:
                     return read_nullable(reader, t.attachment_manifest, visit_remote_attachment_seq);
                   default: {
                     LARKWELL_TRY(t.updated_at, reader.read_string());
                     return {};
                   }
                 }
               }));
  // id, customerName, title, status, version and updatedAt; the array form holds all 26.
  LARKWELL_TRY_STATUS(json_in::require_members(reader, remote_task_shape, form, {7, 8, 9, 11, 23, 25}));
  return t;
}

Result<std::vector<RemoteTask>> visit_remote_task_seq(json_in::Reader& reader) {
  return json_in::read_list<RemoteTask>(reader, deserialize_remote_task);
}

Result<std::optional<RemoteTask>> read_optional_remote_task(json_in::Reader& reader) {
  LARKWELL_TRY(bool is_null, reader.read_null_if_present());
  if (is_null) return std::optional<RemoteTask>();
  LARKWELL_TRY(RemoteTask task, deserialize_remote_task(reader));
  return std::optional<RemoteTask>(std::move(task));
}

Result<RemoteTask> parse_remote_task_json(std::string_view text) {
  return json_in::read_whole<RemoteTask>(text, deserialize_remote_task);
}

}  // namespace larkwell
