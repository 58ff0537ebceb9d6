#include "sync/pull.h"

#include "base/time.h"
#include "records/todo_status.h"
#include "repeat/child_id.h"
#include "repeat/rule_check.h"
#include "store/received_task.h"
#include "store/steps.h"
#include "store/workflow_definition.h"
#include "sync/page_skim.h"
#include "sync/sync_requests.h"

namespace larkwell {
namespace {

constexpr std::string_view kUnknownStatusMessage = "云端任务包含未知状态：";
constexpr std::string_view kRepeatCompletionInvalid = "云端重复完成关联无效";
constexpr std::string_view kRepeatSourceInvalid = "云端重复来源无效";
constexpr std::string_view kStepCompletionWithoutSteps = "云端步骤完成记录缺少清单";

}  // namespace

bool confirms_sync_version(const std::optional<std::uint32_t>& version) { return version && *version == 1; }

RemoteTask drop_unsupported_repeat_members(RemoteTask task, bool repeat_confirmed) {
  if (repeat_confirmed) return task;
  task.repeat_given = false;
  task.repeat.reset();
  task.repeat_completion.reset();
  task.repeat_source_id.reset();
  return task;
}

Result<SyncTaskRow> convert_remote_task(RemoteTask task) {
  std::optional<TodoStatus> status = parse_todo_status(task.status);
  if (!status) return fail(std::string(kUnknownStatusMessage) + task.status);
  if (task.repeat) LARKWELL_TRY_STATUS(validate_repeat_rule(*task.repeat));
  if (task.repeat_completion) {
    const RepeatCompletion& link = *task.repeat_completion;
    if (*status != TodoStatus::completed || !task.repeat) return fail(std::string(kRepeatCompletionInvalid));
    LARKWELL_TRY(std::string child, derive_repeat_child_id(task.id));
    if (link.child_id != child || link.child_version < 1 ||
        (link.previous_reminder_at && !parse_rfc3339_offset(*link.previous_reminder_at))) {
      return fail(std::string(kRepeatCompletionInvalid));
    }
  }
  if (task.repeat_source_id) {
    if (!task.repeat_given) return fail(std::string(kRepeatSourceInvalid));
    LARKWELL_TRY(std::string derived, derive_repeat_child_id(*task.repeat_source_id));
    if (derived != task.id) return fail(std::string(kRepeatSourceInvalid));
  }
  if (task.steps) {
    LARKWELL_TRY_STATUS(validate_synced_steps(*task.steps, task.step_completion, *status));
  } else if (task.step_completion) {
    return fail(std::string(kStepCompletionWithoutSteps));
  }
  if (task.workflow) LARKWELL_TRY_STATUS(validate_workflow_task_state(*task.workflow, *status));

  SyncTaskRow row;
  row.id = std::move(task.id);
  row.customer_name = std::move(task.customer_name);
  row.title = std::move(task.title);
  row.status = *status;
  row.category = task.category.value_or(std::string());
  row.note = task.note.value_or(std::string());
  row.received_at = task.received_at ? std::move(*task.received_at) : task.updated_at;
  row.updated_at = std::move(task.updated_at);
  row.version = task.version;
  row.reminder_revision = task.reminder_revision.value_or(0);
  if (task.attachment_manifest) {
    for (RemoteAttachment& entry : *task.attachment_manifest)
      row.attachment_paths.push_back(std::move(entry.id));
  }
  row.steps = std::move(task.steps);
  row.step_completion = std::move(task.step_completion);
  row.workflow = std::move(task.workflow);
  row.repeat_completion = std::move(task.repeat_completion);
  row.repeat_source_id = std::move(task.repeat_source_id);
  if (task.repeat_given) row.repeat = std::move(task.repeat);
  row.created_at = std::move(task.created_at);
  row.start_at = std::move(task.start_at);
  row.due_at = std::move(task.due_at);
  row.reminder_at = std::move(task.reminder_at);
  row.urgent_at = std::move(task.urgent_at);
  row.waiting_at = std::move(task.waiting_at);
  row.completed_at = std::move(task.completed_at);
  row.archived_at = std::move(task.archived_at);
  row.deleted_at = std::move(task.deleted_at);
  LARKWELL_TRY_STATUS(check_received_task(row));
  return row;
}

ServiceResult<SyncPullResult> sync_pull_pages(const OfficialClient& client,
                                              const std::optional<std::string>& cursor,
                                              const Credentials& credentials) {
  SyncPullResult result;
  result.cursor = cursor.value_or(std::string());
  std::int64_t limit = kPullPageLimit;
  std::size_t pages = 0;
  for (; pages < kMostPullPages;) {
    json::SortedValue body = json::SortedValue::object();
    body["cursor"] = result.cursor.empty() ? json::SortedValue(nullptr) : json::SortedValue(result.cursor);
    body["limit"] = limit;
    ServiceResult<PullPage> read = request_sync_pull(client, credentials, "sync/pull", body);
    ++pages;
    std::uint64_t stepped_past = 0;
    if (!read.ok() && answer_too_large(read.error())) {
      if (limit > 1) {
        limit /= 2;
        continue;
      }
      if (pages == kMostPullPages) break;
      // One task too large for any answer: the page once more, its tasks only counted as they go
      // by, for its cursor.
      PageSkim skim(kOfficialAnswerCap);
      read =
          request_sync_pull(client, credentials, "sync/pull", body, AnswerLimit(kOfficialAnswerCap, &skim));
      ++pages;
      stepped_past = skim.skipped_tasks();
    }
    LARKWELL_TRY(PullPage page, std::move(read));
    limit = std::min(kPullPageLimit, limit * 2);
    const bool workflow = confirms_sync_version(page.workflow_sync_version);
    const bool repeat = confirms_sync_version(page.repeat_sync_version);
    result.workflow = result.workflow && workflow;
    result.repeat = result.repeat && repeat;
    result.steps = result.steps && confirms_sync_version(page.steps_sync_version);
    result.skipped += page.unreadable_tasks;
    result.skipped += stepped_past;
    for (RemoteTask& received : page.tasks) {
      RemoteTask task = drop_unsupported_repeat_members(std::move(received), repeat);
      if (!workflow) task.workflow.reset();
      Result<SyncTaskRow> converted = convert_remote_task(std::move(task));
      if (converted.ok()) {
        result.tasks.push_back(std::move(converted).value());
      } else {
        ++result.skipped;  // which task it was is not reported
        ++result.refused;
      }
    }
    if (!page.next_cursor) return result;
    result.cursor = std::move(*page.next_cursor);
    if (!page.has_more) return result;
  }
  result.complete = false;
  return result;
}

}  // namespace larkwell
