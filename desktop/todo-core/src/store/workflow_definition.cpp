#include "store/workflow_definition.h"

#include <algorithm>
#include <set>
#include <string>

#include "base/text.h"
#include "base/time.h"
#include "records/workflow_json.h"
#include "store/row.h"
#include "store/storage.h"

namespace larkwell {

namespace {

constexpr std::size_t kMinStages = 3;
constexpr std::size_t kMaxStages = 20;
constexpr std::size_t kMaxStageIdBytes = 80;
constexpr std::size_t kMaxStageNameCharacters = 16;

constexpr std::string_view kShapeMessage = "状态流转需保留起点、至少一个中间阶段和完成终点";
constexpr std::string_view kStageMessage = "状态标识或名称无效，名称不能重复";
constexpr std::string_view kProgressMessage = "需保留原进行中阶段";
constexpr std::string_view kDamagedWorkflowMessage = "本机状态流转设置损坏，请保留资料";
constexpr std::string_view kStaleMessage = "状态设置已更新，请重新打开后修改";
constexpr std::string_view kExhaustedMessage = "状态设置版本已超限";
constexpr std::string_view kTaskStateDamagedMessage = "任务流转记录损坏";
constexpr std::string_view kStageInUseMessage = "已有任务或撤销记录正在使用此阶段，不能删除";

Error message(std::string_view text) { return fail(std::string(text)); }

bool valid_stage_name(const std::string& name) {
  std::string trimmed = trim_white_space(name);
  return !trimmed.empty() && trimmed == name && scalar_count(name) <= kMaxStageNameCharacters;
}

bool valid_time(const std::optional<std::string>& time) { return !time || parse_rfc3339(*time).has_value(); }

std::set<std::string_view> stage_ids(const std::vector<WorkflowStage>& stages) {
  std::set<std::string_view> ids;
  for (const WorkflowStage& stage : stages) ids.insert(stage.id);
  return ids;
}

bool uses_only(const WorkflowTaskState& state, const std::set<std::string_view>& ids) {
  if (!ids.count(state.stage_id)) return false;
  return std::all_of(state.history.begin(), state.history.end(),
                     [&](const WorkflowHistoryEntry& entry) { return ids.count(entry.stage_id) > 0; });
}

// Every task's stage and undo history, deleted tasks included, must survive the new stage list.
Status check_stages_in_use(sqlite::Connection& db, const WorkflowDefinition& definition) {
  std::set<std::string_view> ids = stage_ids(definition.stages);
  Result<sqlite::Statement> statement =
      db.prepare("SELECT status,workflow FROM todo_tasks WHERE workflow IS NOT NULL");
  if (!statement.ok()) return storage_failure(statement.error());
  for (;;) {
    Result<bool> more = statement->step();
    if (!more.ok()) return storage_failure(more.error());
    if (!*more) return {};
    Row row(*statement);
    Result<std::string> text = row.text(1);
    if (!text.ok()) return message(kTaskStateDamagedMessage);
    Result<std::optional<WorkflowTaskState>> state = parse_workflow_state_json(*text);
    if (!state.ok()) return message(kTaskStateDamagedMessage);
    if (*state && !uses_only(**state, ids)) return message(kStageInUseMessage);
  }
}

}  // namespace

WorkflowDefinition default_workflow_definition() {
  return WorkflowDefinition{0,
                            {
                                WorkflowStage{"pending", "未开始", std::nullopt, false},
                                WorkflowStage{"progress", "进行中", std::nullopt, false},
                                WorkflowStage{"done", "已完成", std::nullopt, false},
                            }};
}

bool is_valid_stage_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxStageIdBytes) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

TodoStatus status_of_stage(std::string_view stage_id) {
  if (stage_id == "pending") return TodoStatus::pending;
  if (stage_id == "done") return TodoStatus::completed;
  return TodoStatus::in_progress;
}

Status validate_workflow_definition(const WorkflowDefinition& definition) {
  const auto& stages = definition.stages;
  if (definition.revision < 0 || definition.revision > kMaxWorkflowRevision || stages.size() < kMinStages ||
      stages.size() > kMaxStages || stages.front().id != "pending" || stages.back().id != "done")
    return message(kShapeMessage);
  std::set<std::string_view> ids;
  std::set<std::string_view> names;
  for (const WorkflowStage& stage : stages) {
    const bool terminal = stage.id == "pending" || stage.id == "done";
    if (!is_valid_stage_id(stage.id) || !valid_stage_name(stage.name) || ids.count(stage.id) ||
        names.count(stage.name) || (terminal && (stage.icon || stage.hidden)))
      return message(kStageMessage);
    ids.insert(stage.id);
    names.insert(stage.name);
  }
  if (!ids.count("progress")) return message(kProgressMessage);
  return {};
}

Result<WorkflowDefinition> read_workflow_definition(sqlite::Connection& db) {
  Result<sqlite::Statement> statement = db.cached("SELECT value FROM app_preferences WHERE key=?1");
  if (!statement.ok()) return storage_failure(statement.error());
  Status bound = statement->bind(1, kWorkflowDefinitionKey);
  if (!bound.ok()) return storage_failure(bound.error());
  Result<bool> found = statement->step();
  if (!found.ok()) return storage_failure(found.error());
  WorkflowDefinition definition = default_workflow_definition();
  if (*found && !statement->is_null(0)) {
    Result<std::string> text = Row(*statement).text(0);
    if (!text.ok()) return message(kDamagedWorkflowMessage);
    Result<WorkflowDefinition> stored = parse_workflow_definition_json(*text);
    if (!stored.ok()) return message(kDamagedWorkflowMessage);
    definition = std::move(stored).value();
  }
  LARKWELL_TRY_STATUS(validate_workflow_definition(definition));
  return definition;
}

Status save_workflow_definition_row(sqlite::Connection& db, const WorkflowDefinition& definition) {
  LARKWELL_TRY_STATUS(validate_workflow_definition(definition));
  LARKWELL_TRY_STATUS(check_stages_in_use(db, definition));
  std::string text;
  serialize_workflow_definition(definition, text);
  auto write = [&]() -> Status {
    LARKWELL_TRY(sqlite::Statement statement,
                 db.prepare("INSERT OR REPLACE INTO app_preferences(key,value) VALUES(?1,?2)"));
    LARKWELL_TRY_STATUS(statement.bind_all(kWorkflowDefinitionKey, text));
    return statement.run();
  };
  return storage(write());
}

Result<WorkflowDefinition> set_workflow_definition(sqlite::Connection& db,
                                                   const std::vector<WorkflowStage>& stages,
                                                   std::int64_t expected_revision) {
  return in_transaction(db, [&]() -> Result<WorkflowDefinition> {
    LARKWELL_TRY(WorkflowDefinition current, read_workflow_definition(db));
    if (expected_revision != current.revision) return message(kStaleMessage);
    if (stages == current.stages) return current;
    if (current.revision >= kMaxWorkflowRevision) return message(kExhaustedMessage);
    WorkflowDefinition next{current.revision + 1, stages};
    LARKWELL_TRY_STATUS(save_workflow_definition_row(db, next));
    return next;
  });
}

Status adopt_workflow_definition(sqlite::Connection& db, const WorkflowDefinition& incoming) {
  LARKWELL_TRY_STATUS(validate_workflow_definition(incoming));
  LARKWELL_TRY(WorkflowDefinition current, read_workflow_definition(db));
  if (incoming.stages == current.stages) return {};
  if (current.revision >= kMaxWorkflowRevision) return message(kExhaustedMessage);
  return save_workflow_definition_row(db, WorkflowDefinition{current.revision + 1, incoming.stages});
}

Status validate_workflow_task_state(const WorkflowTaskState& state, TodoStatus status) {
  if (!is_valid_stage_id(state.stage_id) || status_of_stage(state.stage_id) != status ||
      state.history.size() > kMaxWorkflowHistory)
    return fail("任务阶段或撤销记录无效");
  bool times_valid = valid_time(state.started_at);
  for (const WorkflowHistoryEntry& entry : state.history)
    times_valid = times_valid && valid_time(entry.started_at) && valid_time(entry.completed_at);
  if (!times_valid) return fail("任务流转时间无效");
  for (const WorkflowHistoryEntry& entry : state.history) {
    if (!is_valid_stage_id(entry.stage_id) || (entry.completed_at && entry.stage_id != "done"))
      return fail("任务撤销记录无效");
  }
  return {};
}

Status check_stage_ids_in_definition(const WorkflowTaskState& state,
                                     const std::vector<WorkflowStage>& stages) {
  if (!uses_only(state, stage_ids(stages))) return fail("任务或撤销记录引用了不存在的业务阶段");
  return {};
}

}  // namespace larkwell
