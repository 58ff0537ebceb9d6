#include "records/sync_pages_json.h"

#include "records/navigation_json.h"
#include "records/remote_task_json.h"

namespace larkwell {

namespace {
constexpr std::string_view pull_members[] = {
    "workflowSyncVersion", "repeatSyncVersion", "stepsSyncVersion", "tasks", "nextCursor", "hasMore"};
constexpr std::string_view push_members[] = {"workflowSyncVersion", "repeatSyncVersion", "stepsSyncVersion",
                                             "results"};
constexpr std::string_view push_outcome_members[] = {"id", "outcome", "task", "repeatConflictParentId",
                                                     "repeatRelatedTasks"};
constexpr std::string_view result_members[] = {"outcome", "navigation"};
const json_in::RecordShape pull_shape{"PullPage", pull_members, true};
const json_in::RecordShape push_shape{"PushPage", push_members, true};
const json_in::RecordShape push_outcome_shape{"PushOutcomeItem", push_outcome_members, true};
const json_in::RecordShape result_shape{"PushResult", result_members, true};

// An array of tasks; an element that is no RemoteTask is counted, not read.
Status read_tasks_counting_unreadable(json_in::Reader& reader, std::vector<RemoteTask>& tasks,
                                      std::uint64_t& unreadable) {
  LARKWELL_TRY_STATUS(reader.begin_array("a sequence"));
  for (bool first = true;;) {
    LARKWELL_TRY(bool more, reader.next_element(first));
    if (!more) return {};
    LARKWELL_TRY(std::string_view raw, reader.read_raw_value());
    Result<RemoteTask> task = parse_remote_task_json(raw);
    if (task.ok())
      tasks.push_back(std::move(task).value());
    else
      ++unreadable;
  }
}

Status read_sync_version(json_in::Reader& reader, std::optional<std::uint32_t>& out) {
  LARKWELL_TRY(bool is_null, reader.read_null_if_present());
  if (is_null) return {};
  LARKWELL_TRY(std::uint64_t version, reader.read_unsigned(UINT32_MAX, "u32"));
  out = static_cast<std::uint32_t>(version);
  return {};
}
}  // namespace

Result<PushOutcomeItem> deserialize_push_outcome_item(json_in::Reader& reader) {
  PushOutcomeItem item;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, push_outcome_shape, [&](std::size_t i) -> Status {
                 switch (i) {
                   case 0: {
                     LARKWELL_TRY(item.id, reader.read_string());
                     return {};
                   }
                   case 1: {
                     LARKWELL_TRY(item.outcome, reader.read_string());
                     return {};
                   }
                   case 2: {
                     LARKWELL_TRY(bool is_null, reader.read_null_if_present());
                     if (is_null) return {};
                     LARKWELL_TRY(std::string_view raw, reader.read_raw_value());
                     Result<RemoteTask> task = parse_remote_task_json(raw);
                     if (task.ok())
                       item.task = std::move(task).value();
                     else
                       item.task_unreadable = true;
                     return {};
                   }
                   case 3: {
                     LARKWELL_TRY(item.repeat_conflict_parent_id, reader.read_optional_string());
                     return {};
                   }
                   default:
                     return read_tasks_counting_unreadable(reader, item.repeat_related_tasks,
                                                           item.unreadable_related);
                 }
               }));
  // Only `repeatRelatedTasks` may be left off the end of the array form.
  LARKWELL_TRY_STATUS(json_in::require_members(reader, push_outcome_shape, form, {0, 1}, 4));
  return item;
}

Result<PullPage> parse_pull_page(std::string_view text) {
  return json_in::read_whole<PullPage>(text, [](json_in::Reader& reader) -> Result<PullPage> {
    PullPage page;
    LARKWELL_TRY(json_in::RecordForm form,
                 json_in::read_record(reader, pull_shape, [&](std::size_t i) -> Status {
                   switch (i) {
                     case 0:
                       return read_sync_version(reader, page.workflow_sync_version);
                     case 1:
                       return read_sync_version(reader, page.repeat_sync_version);
                     case 2:
                       return read_sync_version(reader, page.steps_sync_version);
                     case 3:
                       return read_tasks_counting_unreadable(reader, page.tasks, page.unreadable_tasks);
                     case 4: {
                       LARKWELL_TRY(page.next_cursor, reader.read_optional_string());
                       return {};
                     }
                     default: {
                       LARKWELL_TRY(page.has_more, reader.read_bool());
                       return {};
                     }
                   }
                 }));
    LARKWELL_TRY_STATUS(json_in::require_members(reader, pull_shape, form, {3, 5}));
    return page;
  });
}

Result<PushPage> parse_push_page(std::string_view text) {
  return json_in::read_whole<PushPage>(text, [](json_in::Reader& reader) -> Result<PushPage> {
    PushPage page;
    LARKWELL_TRY(
        json_in::RecordForm form, json_in::read_record(reader, push_shape, [&](std::size_t i) -> Status {
          switch (i) {
            case 0:
              return read_sync_version(reader, page.workflow_sync_version);
            case 1:
              return read_sync_version(reader, page.repeat_sync_version);
            case 2:
              return read_sync_version(reader, page.steps_sync_version);
            default: {
              LARKWELL_TRY(page.results,
                           json_in::read_list<PushOutcomeItem>(reader, deserialize_push_outcome_item));
              return {};
            }
          }
        }));
    LARKWELL_TRY_STATUS(json_in::require_members(reader, push_shape, form, {3}));
    return page;
  });
}

Result<PushResult> parse_push_result(std::string_view text) {
  return json_in::read_whole<PushResult>(text, [](json_in::Reader& reader) -> Result<PushResult> {
    PushResult result;
    LARKWELL_TRY(json_in::RecordForm form,
                 json_in::read_record(reader, result_shape, [&](std::size_t i) -> Status {
                   if (i == 0) {
                     LARKWELL_TRY(result.outcome, reader.read_string());
                   } else {
                     LARKWELL_TRY(result.navigation, read_service_snapshot(reader));
                   }
                   return {};
                 }));
    LARKWELL_TRY_STATUS(json_in::require_members(reader, result_shape, form, {0, 1}));
    return result;
  });
}

}  // namespace larkwell
