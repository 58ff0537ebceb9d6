#include "sync/navigation_sync.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "records/navigation_json.h"
#include "records/workflow_writer.h"
#include "settings/patch.h"
#include "store/settings_rows.h"
#include "store/sync.h"
#include "store/workflow_definition.h"
#include "sync/sync_requests.h"

namespace larkwell {
namespace {

constexpr std::string_view kNavigationInvalid = "导航设置格式无效";
constexpr std::string_view kBaselineUnreadable = "本机导航同步记录无法读取，请保留资料并检查";
constexpr std::string_view kNavigationAccountSwitched = "账号已切换，导航同步已停止";
constexpr std::string_view kWorkflowSaveUnconfirmed = "服务器未确认状态配置已保存，本机内容仍待同步";
constexpr std::string_view kNavigationAnswerIncomplete = "导航同步响应不完整，请稍后重试";
constexpr std::string_view kLocalStagesMissing = "本机缺少任务阶段定义，请保留资料并检查";
constexpr std::string_view kUnknownStage = "任务引用了未知阶段，请保留资料并检查状态设置";
constexpr std::string_view kStageRevisionExhausted = "状态配置版本已超限";
constexpr std::string_view kStagesUnmergeable =
    "本机离线阶段与云端配置无法自动合并，请检查重名阶段或阶段数量；任务已保留";
constexpr std::string_view kMergeAccountSwitched = "账号已切换，阶段配置合并已停止";
constexpr std::string_view kMergeRaced =
    "状态配置同时在另一台设备修改，离线任务与阶段已保留，请再次同步后检查";
constexpr std::uint64_t kLargestSnapshotVersion = (std::uint64_t{1} << 53) - 1;
constexpr std::size_t kLongestTabLabel = 200;

Error message_of(ServiceError error) { return fail(std::move(error.message)); }

// The settings members of a navigation, as a patch.
json::SortedValue settings_patch_of(const Navigation& navigation) {
  Navigation members = navigation;
  members.workflow.reset();
  return navigation_to_value(members);
}

bool sync_workflow(const Snapshot& snapshot) { return snapshot.workflow_sync_version == 1u; }

}  // namespace

Navigation build_navigation_snapshot(const AppSettings& settings) {
  Navigation navigation;
  navigation.todo_tab_order = settings.todo_tab_order;
  navigation.todo_tab_hidden = settings.todo_tab_hidden;
  std::sort(navigation.todo_tab_hidden.begin(), navigation.todo_tab_hidden.end());
  navigation.todo_tab_labels = settings.todo_tab_labels;
  navigation.quick_due_options = settings.quick_due_options;
  navigation.todo_sort_order = settings.todo_sort_order;
  return navigation;
}

bool navigation_equal_ignoring_revision(Navigation a, Navigation b) {
  if (a.workflow) a.workflow->revision = 0;
  if (b.workflow) b.workflow->revision = 0;
  return a == b;
}

Status validate_navigation_snapshot(const Snapshot& snapshot) {
  const Navigation& navigation = snapshot.navigation;
  if (navigation.workflow) LARKWELL_TRY_STATUS(validate_workflow_definition(*navigation.workflow));
  if (snapshot.version > kLargestSnapshotVersion) return fail(std::string(kNavigationInvalid));
  for (const auto& [tab, label] : navigation.todo_tab_labels) {
    if (scalar_count(label) > kLongestTabLabel) return fail(std::string(kNavigationInvalid));
  }
  LARKWELL_TRY(AppSettings checked, apply_settings_patch(AppSettings{}, settings_patch_of(navigation)));
  (void)checked;
  return {};
}

Result<bool> update_navigation_sync_state(sqlite::Connection& db, const Navigation& prepared,
                                          const Baseline& outcome) {
  LARKWELL_TRY_STATUS(validate_navigation_snapshot(outcome.snapshot));
  LARKWELL_TRY(std::optional<std::string> stored, read_sync_state(db, "sync_navigation_state"));
  bool switched = false;
  if (stored) {
    Result<Baseline> baseline = parse_baseline(*stored);
    if (!baseline.ok()) return fail(std::string(kBaselineUnreadable));
    switched = baseline->origin != outcome.origin || baseline->account_id != outcome.account_id;
  }
  LARKWELL_TRY(AppSettings settings, load_app_settings(db));
  Navigation current = build_navigation_snapshot(settings);
  if (prepared.workflow) {
    LARKWELL_TRY(current.workflow, get_workflow_definition(db));
  }
  Navigation target = outcome.snapshot.navigation;
  if (!target.workflow) {
    target.workflow =
        switched && prepared.workflow ? std::optional(default_workflow_definition()) : current.workflow;
  }
  const std::string text = write_baseline_json(outcome);
  // A navigation the user changed during the run stays as the user left it.
  if (current != prepared || navigation_equal_ignoring_revision(current, target)) {
    LARKWELL_TRY_STATUS(save_navigation_sync_state(db, std::nullopt, std::nullopt, text));
    return false;
  }
  const Navigation& synced = outcome.snapshot.navigation;
  json::SortedValue patch = json::SortedValue::object();
  patch["todoTabOrder"] = synced.todo_tab_order;
  patch["todoTabLabels"] = synced.todo_tab_labels;
  patch["todoTabHidden"] = synced.todo_tab_hidden;
  json::SortedValue members = settings_patch_of(synced);
  if (synced.quick_due_options) {
    patch["quickDueOptions"] = members["quickDueOptions"];
  } else if (switched) {
    json::SortedValue options = json::SortedValue::array();
    for (const QuickDueSetting& option : default_quick_due_options())
      options.push_back(quick_due_setting_to_value(option));
    patch["quickDueOptions"] = std::move(options);
  }
  if (synced.todo_sort_order)
    patch["todoSortOrder"] = *synced.todo_sort_order;
  else if (switched)
    patch["todoSortOrder"] = "due";
  LARKWELL_TRY_STATUS(save_navigation_sync_state(db, patch, target.workflow, text));
  return true;
}

std::optional<std::uint64_t> decide_navigation_push(const Navigation& compared,
                                                    const std::optional<Baseline>& baseline,
                                                    const Snapshot& remote, const AccountBinding& binding) {
  if (baseline) {
    if (baseline->origin != binding.base_url || baseline->account_id != binding.account_id)
      return std::nullopt;
    if (navigation_equal_ignoring_revision(compared, baseline->snapshot.navigation)) return std::nullopt;
    if (navigation_equal_ignoring_revision(compared, remote.navigation)) return std::nullopt;
    return baseline->snapshot.version;
  }
  if (remote.version != 0 || navigation_equal_ignoring_revision(compared, remote.navigation))
    return std::nullopt;
  return 0;
}

Result<NavigationSyncOutcome> sync_navigation_settings(const OfficialClient& client, const Navigation& local,
                                                       const std::optional<std::string>& stored,
                                                       const AccountBinding& binding,
                                                       std::optional<std::string>* unread) {
  ServiceResult<OfficialAccess> access = obtain_official_access(client);
  if (!access.ok()) return message_of(std::move(access).error());
  if (access->base_url != binding.base_url || access->credentials.account_id != binding.account_id) {
    return fail(std::string(kNavigationAccountSwitched));
  }
  std::optional<Baseline> baseline;
  if (stored) {
    Result<Baseline> parsed = parse_baseline(*stored);
    if (!parsed.ok()) return fail(std::string(kBaselineUnreadable));
    baseline = std::move(parsed).value();
  }
  std::optional<std::string> answer;
  ServiceResult<Snapshot> fetched = fetch_navigation_snapshot(client, access->credentials, &answer);
  if (!fetched.ok()) {
    // An answer that arrived and failed its reading ("response"), not a session that changed.
    if (unread && answer && fetched.error().code == "response") *unread = answer;
    return message_of(std::move(fetched).error());
  }
  Snapshot remote = std::move(fetched).value();
  if (Status valid = validate_navigation_snapshot(remote); !valid.ok()) {
    if (unread) *unread = answer;
    return std::move(valid).error();
  }

  const bool workflow_sync = sync_workflow(remote);
  Navigation compared = local;
  std::optional<std::string> warning;
  if (!workflow_sync) {
    if (compared.workflow) warning = std::string(kNavigationNoWorkflowWarning);
    compared.workflow.reset();
  }

  Snapshot result = remote;
  if (std::optional<std::uint64_t> expected = decide_navigation_push(compared, baseline, remote, binding)) {
    json::SortedValue body = json::SortedValue::object();
    body["expectedVersion"] = *expected;
    body["quickDueOptions"] = nullptr;
    body["todoSortOrder"] = json::text_or_null(local.todo_sort_order);
    json::SortedValue members = settings_patch_of(local);
    if (local.quick_due_options) body["quickDueOptions"] = members["quickDueOptions"];
    body["todoTabHidden"] = members["todoTabHidden"];
    body["todoTabLabels"] = members["todoTabLabels"];
    body["todoTabOrder"] = members["todoTabOrder"];
    if (workflow_sync) {
      if (local.workflow) body["workflow"] = workflow_definition_value(*local.workflow);
      body["workflowSyncVersion"] = 1;
    }
    ServiceResult<PushResult> pushed = push_navigation_snapshot(client, access->credentials, body);
    if (!pushed.ok()) return message_of(std::move(pushed).error());
    if (workflow_sync && !sync_workflow(pushed->navigation))
      return fail(std::string(kWorkflowSaveUnconfirmed));
    LARKWELL_TRY_STATUS(validate_navigation_snapshot(pushed->navigation));
    if (pushed->outcome == "accepted") {
      if (!navigation_equal_ignoring_revision(pushed->navigation.navigation, compared)) {
        return fail(std::string(kNavigationAnswerIncomplete));
      }
    } else if (pushed->outcome == "conflict") {
      warning = std::string(kNavigationConflictWarning);
    } else {
      return fail(std::string(kNavigationAnswerIncomplete));
    }
    result = std::move(pushed->navigation);
  }

  NavigationSyncOutcome outcome;
  outcome.changed =
      !baseline || !navigation_equal_ignoring_revision(baseline->snapshot.navigation, result.navigation);
  outcome.state = Baseline{access->base_url, access->credentials.account_id, std::move(result)};
  outcome.warning = std::move(warning);
  return outcome;
}

Result<NavigationSyncOutcome> merge_workflow_stages(const OfficialClient& client,
                                                    NavigationSyncOutcome outcome, const Navigation& local,
                                                    const std::set<std::string>& used) {
  const Snapshot& settled = outcome.state.snapshot;
  if (used.empty() || !sync_workflow(settled)) return outcome;
  if (!local.workflow) return fail(std::string(kLocalStagesMissing));
  const WorkflowDefinition remote = settled.navigation.workflow.value_or(default_workflow_definition());
  auto defines = [](const WorkflowDefinition& definition, const std::string& id) {
    return std::any_of(definition.stages.begin(), definition.stages.end(),
                       [&](const WorkflowStage& stage) { return stage.id == id; });
  };
  std::set<std::string> missing;
  for (const std::string& id : used) {
    if (!defines(remote, id)) missing.insert(id);
  }
  if (missing.empty()) return outcome;
  for (const std::string& id : missing) {
    if (!defines(*local.workflow, id)) return fail(std::string(kUnknownStage));
  }
  WorkflowDefinition merged;
  merged.stages = remote.stages;
  for (const WorkflowStage& stage : local.workflow->stages) {
    if (!missing.contains(stage.id)) continue;
    // Before the last stage: `done` stays the end of the flow.
    merged.stages.insert(merged.stages.empty() ? merged.stages.end() : merged.stages.end() - 1, stage);
  }
  const std::int64_t larger = std::max(local.workflow->revision, remote.revision);
  if (larger == std::numeric_limits<std::int64_t>::max()) return fail(std::string(kStageRevisionExhausted));
  merged.revision = larger + 1;
  if (!validate_workflow_definition(merged).ok()) return fail(std::string(kStagesUnmergeable));

  ServiceResult<OfficialAccess> access = obtain_official_access(client);
  if (!access.ok()) return message_of(std::move(access).error());
  if (access->base_url != outcome.state.origin ||
      access->credentials.account_id != outcome.state.account_id) {
    return fail(std::string(kMergeAccountSwitched));
  }
  Navigation pushed_navigation = settled.navigation;
  pushed_navigation.workflow = merged;
  json::SortedValue body = navigation_to_value(pushed_navigation);
  body["expectedVersion"] = settled.version;
  body["workflowSyncVersion"] = 1;
  ServiceResult<PushResult> pushed = push_navigation_snapshot(client, access->credentials, body);
  if (!pushed.ok()) return message_of(std::move(pushed).error());
  LARKWELL_TRY_STATUS(validate_navigation_snapshot(pushed->navigation));
  if (pushed->outcome != "accepted" || !sync_workflow(pushed->navigation) ||
      !navigation_equal_ignoring_revision(pushed->navigation.navigation, pushed_navigation)) {
    return fail(std::string(kMergeRaced));
  }
  outcome.state.snapshot = std::move(pushed->navigation);
  outcome.changed = true;
  outcome.warning = std::string(kStagesMergedWarning);
  return outcome;
}

}  // namespace larkwell
