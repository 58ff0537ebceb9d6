#include "sync/push.h"

#include <set>

#include "json/writer.h"
#include "records/repeat_writer.h"
#include "records/todo_status.h"
#include "records/workflow_writer.h"
#include "repeat/child_id.h"
#include "sync/page_skim.h"
#include "sync/pull.h"
#include "sync/sync_requests.h"

namespace larkwell {
namespace {

constexpr std::string_view kNoWorkflowSupport = "服务器尚不支持状态流转，本机内容已保留，未上传本轮修改";
constexpr std::string_view kTaskTooLarge = "单条任务同步内容过大，请精简后重试";
constexpr std::string_view kWorkflowNotConfirmed = "服务器未确认状态流转已保存，本机修改仍待同步";
constexpr std::string_view kAnswerIncomplete = "任务推送响应不完整，请稍后重试";
constexpr std::string_view kAnswerInvalid = "任务推送响应无效，请稍后重试";
constexpr std::string_view kConflictIncomplete = "任务冲突响应不完整，请稍后重试";
constexpr std::string_view kRepeatConflictInvalid = "重复冲突响应无效，请稍后重试";

ServiceError push_error(std::string_view message) {
  return make_official_error("sync", std::string(message));
}

json::SortedValue step_completion_to_value(const std::optional<StepCompletion>& completion) {
  if (!completion) return nullptr;
  json::SortedValue value = json::SortedValue::object();
  value["previousStatus"] = std::string(todo_status_name(completion->previous_status));
  value["triggerStepId"] = completion->trigger_step_id;
  return value;
}

}  // namespace

json::SortedValue push_task_to_value(const SyncPushRecord& record) {
  const SyncTaskRow& t = record.task;
  json::SortedValue v = json::SortedValue::object();
  if (t.workflow) v["workflow"] = workflow_task_state_value(*t.workflow);
  if (t.repeat) v["repeat"] = *t.repeat ? repeat_rule_value(**t.repeat) : json::SortedValue(nullptr);
  v["repeatCompletion"] =
      t.repeat_completion ? repeat_completion_value(*t.repeat_completion) : json::SortedValue(nullptr);
  v["repeatSourceId"] = json::text_or_null(t.repeat_source_id);
  if (t.steps) serialize_steps_value_field(v, t.steps);
  v["stepCompletion"] = step_completion_to_value(t.step_completion);
  v["createdAt"] = json::text_or_null(t.created_at);
  v["id"] = t.id;
  v["customerName"] = t.customer_name;
  v["category"] = t.category;
  v["title"] = t.title;
  v["note"] = t.note;
  serialize_status_value_field(v, todo_status_name(t.status));
  v["receivedAt"] = t.received_at;
  v["startAt"] = json::text_or_null(t.start_at);
  v["dueAt"] = json::text_or_null(t.due_at);
  v["reminderAt"] = json::text_or_null(t.reminder_at);
  v["reminderRevision"] = t.reminder_revision;
  v["urgentAt"] = json::text_or_null(t.urgent_at);
  v["waitingAt"] = json::text_or_null(t.waiting_at);
  v["completedAt"] = json::text_or_null(t.completed_at);
  v["archivedAt"] = json::text_or_null(t.archived_at);
  v["deletedAt"] = json::text_or_null(t.deleted_at);
  v["version"] = t.version;
  v["updatedAt"] = t.updated_at;
  serialize_attachment_manifest_value_field(v, record.manifest);
  return v;
}

// The byte count is the same whatever the order of the members, so the sorted value measures it.
std::size_t compact_push_size(const SyncPushRecord& record) {
  return json::to_text(push_task_to_value(record)).size();
}

Result<std::vector<std::pair<std::size_t, std::size_t>>> plan_push_batches(
    const std::vector<std::size_t>& sizes) {
  std::vector<std::pair<std::size_t, std::size_t>> batches;
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t accumulated = kPushEnvelopeBytes;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::size_t size = sizes[i];
    if (size > kLargestPushedTask) return fail(std::string(kTaskTooLarge));
    if (count > 0 && (count == kPushBatchTasks || accumulated + size + 1 > kPushBatchBytes)) {
      batches.emplace_back(first, count);
      first = i;
      count = 0;
      accumulated = kPushEnvelopeBytes;
    }
    accumulated += size + 1;
    ++count;
  }
  if (count > 0) batches.emplace_back(first, count);
  return batches;
}

PushedSnapshot pushed_snapshot_of(const std::vector<SyncPushRecord>& records) {
  PushedSnapshot snapshot;
  for (const SyncPushRecord& record : records) {
    snapshot[record.task.id] = {record.task.updated_at, record.task.version};
  }
  return snapshot;
}

ServiceResult<SyncPushResult> sync_push(const OfficialClient& client, std::vector<SyncPushRecord> records,
                                        const Credentials& credentials) {
  for (const SyncPushRecord& record : records) {
    if (!record.task.workflow) continue;
    json::SortedValue probe = json::SortedValue::object();
    probe["limit"] = 1;
    // Only the page's flags matter: its one task is stepped past unread, so that a task too
    // large for any answer cannot stop every push.
    PageSkim skim(kOfficialAnswerCap);
    LARKWELL_TRY(PullPage answer, request_sync_pull(client, credentials, "sync/pull", probe,
                                                    AnswerLimit(kOfficialAnswerCap, &skim)));
    if (!confirms_sync_version(answer.workflow_sync_version)) return push_error(kNoWorkflowSupport);
    break;
  }

  std::vector<std::size_t> sizes;
  sizes.reserve(records.size());
  for (const SyncPushRecord& record : records) sizes.push_back(compact_push_size(record));
  Result<std::vector<std::pair<std::size_t, std::size_t>>> batches = plan_push_batches(sizes);
  if (!batches.ok()) return push_error(batches.message());

  SyncPushResult result;
  std::set<std::string> repeat_family;
  std::deque<std::vector<const SyncPushRecord*>> queue;
  for (const auto& [first, count] : *batches) {
    std::vector<const SyncPushRecord*>& batch = queue.emplace_back();
    for (std::size_t i = first; i < first + count; ++i) batch.push_back(&records[i]);
  }
  while (!queue.empty()) {
    std::vector<const SyncPushRecord*> batch = std::move(queue.front());
    queue.pop_front();
    std::erase_if(batch,
                  [&](const SyncPushRecord* record) { return repeat_family.contains(record->task.id); });
    if (batch.empty()) continue;

    json::SortedValue body = json::SortedValue::object();
    json::SortedValue tasks = json::SortedValue::array();
    for (const SyncPushRecord* record : batch) tasks.push_back(push_task_to_value(*record));
    body["tasks"] = std::move(tasks);
    body["stepsSyncVersion"] = 1;
    body["repeatSyncVersion"] = 1;
    body["workflowSyncVersion"] = 1;
    ServiceResult<PushPage> sent = request_sync_push(client, credentials, "sync/push", body);
    if (!sent.ok() && answer_too_large(sent.error())) {
      // The service's copies of the tasks it refused came back over the answer cap. Sending the
      // same tasks again is harmless (what it took it takes again unchanged): in halves, until each
      // answer can be read.
      if (batch.size() == 1) {
        result.unanswered.push_back(batch.front()->task.id);
        continue;
      }
      const auto middle = batch.begin() + static_cast<std::ptrdiff_t>(batch.size() / 2);
      queue.emplace_front(middle, batch.end());
      queue.emplace_front(batch.begin(), middle);
      continue;
    }
    LARKWELL_TRY(PushPage answer, std::move(sent));

    const bool steps = confirms_sync_version(answer.steps_sync_version);
    const bool repeat = confirms_sync_version(answer.repeat_sync_version);
    const bool workflow = confirms_sync_version(answer.workflow_sync_version);
    result.steps = result.steps && steps;
    result.repeat = result.repeat && repeat;
    result.workflow = result.workflow && workflow;
    if (!workflow) {
      for (const SyncPushRecord* record : batch) {
        if (record->task.workflow) return push_error(kWorkflowNotConfirmed);
      }
    }

    std::set<std::string> unanswered;
    for (const SyncPushRecord* record : batch) unanswered.insert(record->task.id);
    std::vector<PushConflict> conflicts;
    for (PushOutcomeItem& item : answer.results) {
      if (unanswered.erase(item.id) == 0) return push_error(kAnswerIncomplete);
      if (item.outcome == "accepted") {
        result.accepted.push_back(item.id);
        continue;
      }
      if (item.outcome != "conflict") return push_error(kAnswerInvalid);
      if (item.task_unreadable) {
        // Refused, with a copy this device cannot read: the task stays pending here, and the
        // rest of the answer stands.
        result.refused_unread.push_back(item.id);
        continue;
      }
      if (!item.task || item.task->id != item.id) return push_error(kConflictIncomplete);
      PushConflict conflict{std::move(*item.task), std::nullopt, {}};
      if (item.repeat_conflict_parent_id && repeat) {
        const std::string& parent = *item.repeat_conflict_parent_id;
        Result<std::string> child = derive_repeat_child_id(parent);
        if (!child.ok()) return push_error(child.message());
        auto in_series = [&](const RemoteTask& task) { return task.id == parent || task.id == *child; };
        if (!in_series(conflict.task)) return push_error(kRepeatConflictInvalid);
        for (const RemoteTask& related : item.repeat_related_tasks) {
          if (!in_series(related)) return push_error(kRepeatConflictInvalid);
        }
        conflict.parent_id = parent;
        conflict.related = std::move(item.repeat_related_tasks);
        conflict.related_unreadable = item.unreadable_related;
      }
      conflicts.push_back(std::move(conflict));
    }
    if (!unanswered.empty()) return push_error(kAnswerIncomplete);

    for (PushConflict& conflict : conflicts) {
      if (conflict.parent_id) {
        repeat_family.insert(*conflict.parent_id);
        Result<std::string> child = derive_repeat_child_id(*conflict.parent_id);
        if (child.ok()) repeat_family.insert(*child);
      }
      conflict.task = drop_unsupported_repeat_members(std::move(conflict.task), repeat);
      if (!repeat) {
        conflict.parent_id.reset();
        conflict.related.clear();
        conflict.related_unreadable = 0;
      }
      if (!workflow) conflict.task.workflow.reset();
      result.conflicts.push_back(std::move(conflict));
    }
  }
  return result;
}

PushConflictSet convert_push_outcome_tasks(std::vector<PushConflict> conflicts,
                                           const PushedSnapshot& pushed) {
  PushConflictSet set;
  std::map<std::string, RepeatConflictGroup> groups;
  for (PushConflict& conflict : conflicts) {
    if (!conflict.parent_id) {
      std::string id = conflict.task.id;
      Result<SyncTaskRow> converted = convert_remote_task(std::move(conflict.task));
      if (converted.ok()) {
        set.plain.push_back(std::move(converted).value());
      } else {
        ++set.skipped;
        ++set.refused;
        set.unconverted.push_back(std::move(id));
      }
      continue;
    }
    auto [it, created] = groups.try_emplace(*conflict.parent_id);
    RepeatConflictGroup& group = it->second;
    if (created) {
      group.parent_id = *conflict.parent_id;
      group.pushed = pushed;
    }
    auto take = [&](RemoteTask task) {
      Result<SyncTaskRow> converted = convert_remote_task(std::move(task));
      if (!converted.ok()) {
        ++set.skipped;
        ++set.refused;
        group.complete = false;
        return;
      }
      std::string id = converted->id;
      group.tasks.insert_or_assign(std::move(id), std::move(converted).value());
    };
    take(std::move(conflict.task));
    for (RemoteTask& related : conflict.related) take(std::move(related));
    // A task of the series that could not be read leaves the group without it.
    if (conflict.related_unreadable > 0) {
      set.skipped += conflict.related_unreadable;
      group.complete = false;
    }
  }
  for (auto& [parent, group] : groups) set.groups.push_back(std::move(group));
  return set;
}

}  // namespace larkwell
