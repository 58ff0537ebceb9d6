#include "sync/sync_run.h"

#include <algorithm>
#include <set>

#include "base/time.h"
#include "kit/commands.h"
#include "official/official_client.h"
#include "records/navigation_json.h"
#include "records/sync_answers_json.h"
#include "store/settings_rows.h"
#include "store/sync.h"
#include "store/sync_apply.h"
#include "store/sync_base.h"
#include "store/sync_merge.h"
#include "store/workflow_definition.h"
#include "sync/pull.h"
#include "sync/scopes.h"

namespace larkwell {
namespace {

constexpr std::string_view kNavigationNotSynced = "导航设置尚未同步：";
constexpr std::string_view kNavigationNotWritten = "账号或同步状态已改变，本轮导航未写回";

// True only for the same open store with sync still on; none when the store is not open.
std::optional<bool> read_sync_enabled_setting(StorageState& storage, const std::filesystem::path& folder) {
  return peek_storage(storage, [&](OpenStorage& open) {
    if (open.app_data_dir != folder) return false;
    Result<AppSettings> settings = load_app_settings(open.connection);
    return settings.ok() && settings->sync_enabled;
  });
}

// The session is still the one the run is bound to, for the store's own folder.
bool session_still_for(const std::filesystem::path& folder, std::string_view base_url,
                       std::string_view account_id) {
  ServiceResult<OfficialClient> client = build_official_client(folder, kOfficialRequestTimeout);
  return client.ok() && session_matches_account(*client, base_url, account_id);
}

// The stages of the navigation last agreed with the service for this account, when the service
// took stages then: what a pushed task's stage may name while the navigation does not settle.
std::set<std::string> stages_the_service_holds(const SyncPreparation& preparation) {
  std::set<std::string> known;
  if (!preparation.stored_navigation) return known;
  Result<Baseline> baseline = parse_baseline(*preparation.stored_navigation);
  if (!baseline.ok() || baseline->origin != preparation.binding.base_url ||
      baseline->account_id != preparation.binding.account_id ||
      baseline->snapshot.workflow_sync_version != 1u || !baseline->snapshot.navigation.workflow) {
    return known;
  }
  for (const WorkflowStage& stage : baseline->snapshot.navigation.workflow->stages) known.insert(stage.id);
  return known;
}

bool names_only(const SyncPushRecord& record, const std::set<std::string>& stages) {
  const WorkflowTaskState& state = *record.task.workflow;
  if (!stages.contains(state.stage_id)) return false;
  return std::all_of(state.history.begin(), state.history.end(),
                     [&](const WorkflowHistoryEntry& entry) { return stages.contains(entry.stage_id); });
}

std::string named_tasks(std::string_view why, const std::vector<std::string>& titles) {
  std::string named = std::string(why) + "：";
  for (std::size_t i = 0; i < titles.size(); ++i) named += (i ? "、" : "") + titles[i];
  return named;
}

std::set<std::string> stages_named_by(const std::vector<SyncPushRecord>& records) {
  std::set<std::string> used;
  for (const SyncPushRecord& record : records) {
    if (!record.task.workflow) continue;
    used.insert(record.task.workflow->stage_id);
    for (const WorkflowHistoryEntry& entry : record.task.workflow->history) used.insert(entry.stage_id);
  }
  return used;
}

}  // namespace

std::string sync_run_stamp() { return format_utc_timestamp(wall_now()); }

Result<SyncPreparation> run_sync_prepare_phase(StorageState& storage, bool rest) {
  return with_storage(storage, [&](OpenStorage& open) -> Result<SyncPreparation> {
    sqlite::Connection& db = open.connection;
    LARKWELL_TRY(AppSettings settings, load_app_settings(db));
    if (!settings.sync_enabled) return fail(std::string(kSyncSwitchedOffMessage));
    SyncPreparation preparation;
    preparation.data_folder = open.app_data_dir;
    ServiceResult<OfficialClient> client =
        build_official_client(preparation.data_folder, kOfficialRequestTimeout);
    if (!client.ok()) return to_user_error(std::move(client).error());
    ServiceResult<AccountBinding> binding = require_official_account(*client);
    if (!binding.ok()) return to_user_error(std::move(binding).error());
    preparation.binding = std::move(binding).value();
    LARKWELL_TRY(bool navigation_scopes, navigation_scopes_hold(db, preparation.binding));
    if (rest && !navigation_scopes) {
      LARKWELL_TRY(preparation.resting_on, read_navigation_rest(db, preparation.binding));
    }
    const bool resting = preparation.resting_on.has_value();
    LARKWELL_TRY(preparation.pull_cursor, load_pull_cursor(db, preparation.binding, resting));
    LARKWELL_TRY(std::vector<SyncTaskRow> pending, collect_pending_push(db, preparation.binding, resting));
    for (const SyncTaskRow& task : pending) {
      LARKWELL_TRY(std::optional<SyncTaskRow> base, read_sync_base(db, task.id));
      if (base) preparation.bases.emplace(task.id, std::move(*base));
    }
    LARKWELL_TRY(AttachmentRoot root, require_attachment_root(open));
    LARKWELL_TRY(AttachmentNames names, load_attachment_names(root));
    preparation.records.reserve(pending.size());
    for (SyncTaskRow& task : pending) {
      SyncPushRecord record{std::move(task), {}};
      for (const std::string& id : record.task.attachment_paths) {
        auto named = names.find(id);
        record.manifest.push_back({id, named == names.end() ? id : named->second.name});
      }
      preparation.records.push_back(std::move(record));
    }
    preparation.navigation = build_navigation_snapshot(settings);
    LARKWELL_TRY(preparation.navigation.workflow, get_workflow_definition(db));
    LARKWELL_TRY(preparation.stored_navigation, read_sync_state(db, "sync_navigation_state"));
    return preparation;
  });
}

namespace {
Result<SyncExchange> exchange_with_service(StorageState& storage, const SyncPreparation& preparation,
                                           const OfficialClient& client, bool& refused_token);
}  // namespace

Result<SyncExchange> run_sync_network_phase(StorageState& storage, const SyncPreparation& preparation,
                                            const std::shared_ptr<DiagnosticsSink>& diagnostics,
                                            MonotonicTime start) {
  ServiceResult<OfficialClient> built =
      build_official_client(preparation.data_folder, kOfficialRequestTimeout);
  if (!built.ok()) {
    record_operation_outcome(diagnostics.get(), OperationKind::sync, OperationStage::prepare,
                             classify_official_error_code(built.error()), std::nullopt, std::nullopt, start);
    return to_user_error(std::move(built).error());
  }
  OfficialClient client = std::move(built).value();
  client.diagnostics = diagnostics;
  for (int attempt = 0;; ++attempt) {
    bool refused = false;
    Result<SyncExchange> exchange = exchange_with_service(storage, preparation, client, refused);
    // A token the service refused while this clock still counted it as valid: once more with a
    // renewed one, which the service refuses in turn when the session has ended there.
    if (exchange.ok() || !refused || attempt > 0) return exchange;
  }
}

namespace {

Result<SyncExchange> exchange_with_service(StorageState& storage, const SyncPreparation& preparation,
                                           const OfficialClient& client, bool& refused_token) {
  auto refused = [&](const Credentials& credentials, ServiceError error) -> Error {
    if (error.code == "session_invalid") {
      forget_refused_token(client, credentials);
      refused_token = true;
    }
    return to_user_error(std::move(error));
  };
  ServiceResult<OfficialAccess> access = obtain_official_access(client);
  if (!access.ok()) return to_user_error(std::move(access).error());
  if (access->base_url != preparation.binding.base_url ||
      access->credentials.account_id != preparation.binding.account_id) {
    return fail(std::string(kAccountSwitchedMessage));
  }

  SyncExchange exchange;
  exchange.navigation = std::string(kNavigationSkippedMessage);
  if (read_sync_enabled_setting(storage, preparation.data_folder) == true) {
    Result<NavigationSyncOutcome> settled =
        sync_navigation_settings(client, preparation.navigation, preparation.stored_navigation,
                                 preparation.binding, &exchange.unread_navigation);
    if (settled.ok())
      exchange.navigation = std::move(settled).value();
    else
      exchange.navigation = settled.message();
  }
  // A document read now, or another unreadable one, may name stages the tasks pushed since use or
  // lack: its first run exchanges every task, so that the stage merge sees them all. A failure
  // that tells nothing of the document (the network, a session) keeps the rest.
  if (preparation.resting_on && exchange.unread_navigation != preparation.resting_on &&
      (exchange.unread_navigation || std::holds_alternative<NavigationSyncOutcome>(exchange.navigation))) {
    exchange.rest_ended = true;
    return exchange;
  }
  if (auto* outcome = std::get_if<NavigationSyncOutcome>(&exchange.navigation)) {
    Result<NavigationSyncOutcome> merged = merge_workflow_stages(
        client, std::move(*outcome), preparation.navigation, stages_named_by(preparation.records));
    if (merged.ok())
      exchange.navigation = std::move(merged).value();
    else
      exchange.navigation = merged.message();
  }
  // The pull comes before the push: a task changed elsewhere since this device last synced it is
  // settled in the apply step, never pushed over work this device has not seen.
  ServiceResult<SyncPullResult> pull = sync_pull_pages(client, preparation.pull_cursor, access->credentials);
  if (!pull.ok()) return refused(access->credentials, std::move(pull).error());
  std::map<std::string, const SyncTaskRow*> pulled;
  for (const SyncTaskRow& task : pull->tasks) pulled[task.id] = &task;

  std::vector<SyncPushRecord> records;
  // Until the pull has read every page, a push could overwrite what it has not seen yet.
  exchange.pushed_all = pull->complete;
  for (const SyncPushRecord& record : preparation.records) {
    if (!pull->complete) break;
    if (auto found = pulled.find(record.task.id); found != pulled.end()) {
      auto base = preparation.bases.find(record.task.id);
      const std::optional<SyncTaskRow> known =
          base == preparation.bases.end() ? std::nullopt : std::optional<SyncTaskRow>(base->second);
      if (held_from_push(record.task, known, *found->second)) continue;
    }
    if (!fits_pull_page(compact_push_size(record))) {
      exchange.too_large.push_back(record.task.title);
      continue;
    }
    records.push_back(record);
  }
  if (std::holds_alternative<std::string>(exchange.navigation)) {
    // Only a task whose stage the service may not know waits for the navigation; the rest goes
    // out (every task has a stage, so holding them all stopped every push while it failed).
    const std::set<std::string> known = stages_the_service_holds(preparation);
    std::erase_if(records, [&](const SyncPushRecord& record) {
      if (!record.task.workflow || names_only(record, known)) return false;
      exchange.held_for_stages.push_back(record.task.title);
      return true;
    });
  }

  const PushedSnapshot pushed = pushed_snapshot_of(records);
  std::map<std::string, const SyncTaskRow*> sent;
  for (const SyncPushRecord& record : records) exchange.sent.push_back(record.task);
  for (const SyncTaskRow& task : exchange.sent) sent.emplace(task.id, &task);
  ServiceResult<SyncPushResult> push = sync_push(client, std::move(records), access->credentials);
  if (!push.ok()) return refused(access->credentials, std::move(push).error());
  for (const std::string& id : push->accepted) {
    if (auto found = sent.find(id); found != sent.end()) exchange.accepted.push_back(*found->second);
  }
  for (const std::string& id : push->unanswered) {
    if (auto found = sent.find(id); found != sent.end()) exchange.too_large.push_back(found->second->title);
  }
  PushConflictSet conflicts = convert_push_outcome_tasks(std::move(push->conflicts), pushed);
  for (const std::vector<std::string>* ids : {&push->refused_unread, &conflicts.unconverted}) {
    for (const std::string& id : *ids) {
      if (auto found = sent.find(id); found != sent.end())
        exchange.refused_kept.push_back(found->second->title);
    }
  }

  exchange.conflicts = std::move(conflicts.plain);
  exchange.groups = std::move(conflicts.groups);
  exchange.pulled = std::move(pull->tasks);
  exchange.pull_cursor = std::move(pull->cursor);
  exchange.skipped = conflicts.skipped + pull->skipped + push->refused_unread.size();
  exchange.refused = conflicts.refused + pull->refused;
  exchange.steps = push->steps && pull->steps;
  exchange.repeat = push->repeat && pull->repeat;
  exchange.workflow = push->workflow && pull->workflow;
  return exchange;
}

}  // namespace

Result<SyncMergeOutcome> run_sync_apply_phase(StorageState& storage, const SyncPreparation& preparation,
                                              SyncExchange exchange, const std::string& run_stamp) {
  return with_storage(storage, [&](OpenStorage& open) -> Result<SyncMergeOutcome> {
    sqlite::Connection& db = open.connection;
    const AccountBinding& binding = preparation.binding;
    if (open.app_data_dir != preparation.data_folder) return fail(std::string(kSyncStateChangedMessage));
    LARKWELL_TRY(AppSettings settings, load_app_settings(db));
    if (!settings.sync_enabled ||
        !session_still_for(open.app_data_dir, binding.base_url, binding.account_id)) {
      return fail(std::string(kSyncStateChangedMessage));
    }
    const NavigationSyncOutcome* outcome = std::get_if<NavigationSyncOutcome>(&exchange.navigation);
    bool navigation_applied = false;
    if (outcome) {
      LARKWELL_TRY(navigation_applied,
                   update_navigation_sync_state(db, preparation.navigation, outcome->state));
    }
    const std::uint64_t skipped = exchange.skipped;
    ReceivedSync received;
    received.conflicts = std::move(exchange.conflicts);
    received.pulled = std::move(exchange.pulled);
    received.groups = std::move(exchange.groups);
    received.accepted = std::move(exchange.accepted);
    received.skipped = skipped;
    received.pushed_all = exchange.pushed_all;
    received.steps = exchange.steps;
    received.repeat = exchange.repeat;
    LARKWELL_TRY(SyncMergeOutcome merged,
                 sync_merge_remote(db, std::move(received), run_stamp, exchange.pull_cursor,
                                   encode_sync_scope_pair(binding)));
    SyncReport& report = merged.report;
    if (!exchange.too_large.empty())
      report.push_warning = named_tasks(kTaskTooLargeToSync, exchange.too_large);
    auto add_warning = [&](std::string_view why, const std::vector<std::string>& titles) {
      if (titles.empty()) return;
      std::string named = named_tasks(why, titles);
      report.push_warning = report.push_warning ? *report.push_warning + "；" + named : named;
    };
    add_warning(kStagesNotSyncedMessage, exchange.held_for_stages);
    add_warning(kRefusedKeptMessage, exchange.refused_kept);
    // A family is marked as exchanged only when every received task whose data was read was
    // taken: one refused for its values keeps them all unmarked, so that the next runs exchange
    // everything again. A task that could not be read at all (a member of the wrong kind, too
    // large for any answer) reads no better from the beginning; it comes back through the cursor
    // once another client writes it again, so it keeps nothing unmarked, or every later run of
    // every device would push and pull every task for as long as it stays.
    if (exchange.refused == 0) {
      if (outcome && outcome->state.snapshot.navigation.todo_sort_order) {
        LARKWELL_TRY_STATUS(mark_creation_metadata_sync_scope(db, binding));
      }
      if (exchange.steps) LARKWELL_TRY_STATUS(mark_steps_sync_scope(db, binding));
      if (exchange.repeat) LARKWELL_TRY_STATUS(mark_repeat_sync_scope(db, binding));
      if (exchange.workflow && outcome && outcome->state.snapshot.workflow_sync_version == 1u) {
        LARKWELL_TRY_STATUS(mark_workflow_sync_scope(db, binding));
      }
    }
    // The creation-time and workflow scopes wait for a document this device can read; while the
    // service answers one it cannot, the run that exchanged everything else whole notes it, so
    // that the next runs go on from the cursor instead of exchanging every task again. A run that
    // rested keeps the note while its exchange stays whole.
    const bool whole = exchange.refused == 0 && exchange.workflow;
    std::optional<std::string> rest;
    if (preparation.resting_on) {
      if (whole) rest = preparation.resting_on;
    } else if (whole && exchange.pushed_all && exchange.unread_navigation) {
      LARKWELL_TRY(bool navigation_scopes, navigation_scopes_hold(db, binding));
      if (!navigation_scopes) rest = exchange.unread_navigation;
    }
    LARKWELL_TRY_STATUS(note_navigation_rest(db, binding, rest));
    if (!exchange.steps) report.steps_warning = std::string(kStepsWarning);
    if (!exchange.repeat) report.repeat_warning = std::string(kRepeatWarning);
    if (!outcome) {
      report.navigation_warning =
          std::string(kNavigationNotSynced) + std::get<std::string>(exchange.navigation);
      return merged;
    }
    LARKWELL_TRY(AppSettings again, load_app_settings(db));
    if (again.sync_enabled &&
        session_still_for(open.app_data_dir, outcome->state.origin, outcome->state.account_id)) {
      report.navigation_warning = outcome->warning;
      report.navigation_changed = navigation_applied || outcome->changed;
    } else {
      report.navigation_warning = std::string(kNavigationNotWritten);
    }
    return merged;
  });
}

bool sync_run_tells_windows(SyncRunMemory& memory, const std::vector<SyncTaskRow>& pushed,
                            const SyncReport& report) {
  std::vector<std::tuple<std::string, std::string, std::int64_t>> rows;
  rows.reserve(pushed.size());
  for (const SyncTaskRow& task : pushed) rows.emplace_back(task.id, task.updated_at, task.version);
  std::sort(rows.begin(), rows.end());
  // What was pulled and changed nothing here (this device's own pushes coming back) brings nothing.
  const bool brought_in = report.conflicts > 0 || report.applied_remote > 0 || report.navigation_changed;
  std::lock_guard lock(memory.mutex);
  // Every row of this run went out before, unchanged, with the last run.
  const bool same_again = !rows.empty() && std::includes(memory.last_pushed.begin(), memory.last_pushed.end(),
                                                         rows.begin(), rows.end());
  memory.last_pushed = std::move(rows);
  return !same_again || brought_in;
}

namespace {

struct SyncPass {
  SyncReport report;
  std::vector<SyncTaskRow> sent;
  bool rewritten = false;
};

// Prepare, network and apply, each with its diagnostics record as the run has them.
Result<SyncPass> run_sync_pass(StorageState& storage, const std::shared_ptr<DiagnosticsSink>& diagnostics,
                               bool rest = true) {
  const MonotonicTime first = monotonic_now();
  const std::string stamp = sync_run_stamp();
  Result<SyncPreparation> preparation =
      run_blocking_command([&] { return run_sync_prepare_phase(storage, rest); });
  if (!preparation.ok()) {
    record_operation_outcome(diagnostics.get(), OperationKind::sync, OperationStage::prepare,
                             ErrorCode::unknown, std::nullopt, std::nullopt, first);
    return std::move(preparation).error();
  }
  Result<SyncExchange> exchange = run_blocking_command(kSyncNetworkIncompleteMessage, [&] {
    return run_sync_network_phase(storage, *preparation, diagnostics, first);
  });
  if (!exchange.ok()) return std::move(exchange).error();
  // Nothing was pulled, pushed or written: the pass again, exchanging every task.
  if (exchange->rest_ended) return run_sync_pass(storage, diagnostics, false);
  const MonotonicTime second = monotonic_now();
  SyncPass pass;
  pass.sent = exchange->sent;
  const std::uint64_t skipped = exchange->skipped;
  Result<SyncMergeOutcome> merged = run_blocking_command(
      [&] { return run_sync_apply_phase(storage, *preparation, std::move(exchange).value(), stamp); });
  record_operation_outcome(diagnostics.get(), OperationKind::sync, OperationStage::apply,
                           merged.ok() ? std::nullopt : std::optional<ErrorCode>(ErrorCode::unknown),
                           std::nullopt, std::nullopt, second);
  if (!merged.ok()) return std::move(merged).error();
  pass.report = std::move(merged->report);
  pass.report.pushed = pass.sent.size();
  pass.report.skipped = skipped;
  pass.rewritten = merged->rewritten;
  return pass;
}

// The counts of both passes; the notices are the later pass's, which saw the later state.
void add_pass(SyncReport& into, const SyncReport& later) {
  into.pushed += later.pushed;
  into.conflicts += later.conflicts;
  into.pulled += later.pulled;
  into.applied_remote += later.applied_remote;
  // The first pass may have read past a task the later one, from the cursor, no longer meets; a
  // task both could not take is one task skipped.
  into.skipped = std::max(into.skipped, later.skipped);
  into.navigation_changed = into.navigation_changed || later.navigation_changed;
  into.navigation_warning = later.navigation_warning;
  into.steps_warning = later.steps_warning;
  if (!into.repeat_warning || later.repeat_warning) into.repeat_warning = later.repeat_warning;
  into.push_warning = later.push_warning;
}

}  // namespace

Result<SyncReport> run_sync(
    StorageState& storage, const std::shared_ptr<DiagnosticsSink>& diagnostics,
    const std::function<void(const std::vector<SyncTaskRow>&, const SyncReport&)>& after_apply) {
  LARKWELL_TRY(SyncPass pass, run_sync_pass(storage, diagnostics));
  if (pass.rewritten) {
    LARKWELL_TRY(SyncPass again, run_sync_pass(storage, diagnostics));
    add_pass(pass.report, again.report);
    pass.sent.insert(pass.sent.end(), again.sent.begin(), again.sent.end());
    // A task sent by both passes is one task pushed.
    std::set<std::string> ids;
    for (const SyncTaskRow& task : pass.sent) ids.insert(task.id);
    pass.report.pushed = ids.size();
  }
  if (after_apply) after_apply(pass.sent, pass.report);
  return std::move(pass.report);
}

Result<SyncStatus> run_sync_status_blocking(StorageState& storage) {
  return with_storage(storage, [&](OpenStorage& open) -> Result<SyncStatus> {
    sqlite::Connection& db = open.connection;
    LARKWELL_TRY(AppSettings settings, load_app_settings(db));
    SyncStatus status;
    status.enabled = settings.sync_enabled;
    LARKWELL_TRY(status.last_push_at, read_sync_state(db, "sync_last_push_at"));
    if (status.enabled) {
      LARKWELL_TRY(std::vector<SyncTaskRow> pending, status.last_push_at
                                                         ? list_tasks_not_agreed(db)
                                                         : list_tasks_changed_since(db, std::nullopt));
      status.pending_push = pending.size();
    }
    return status;
  });
}

Status run_sync_set_enabled_blocking(StorageState& storage, bool enabled) {
  return with_storage(storage, [&](OpenStorage& open) -> Status {
    nlohmann::json patch = nlohmann::json::object();
    patch["syncEnabled"] = enabled;
    LARKWELL_TRY(AppSettings saved, update_app_settings(open.connection, patch));
    (void)saved;
    return {};
  });
}

void larkwell_sync_now(platform::InvokeRequest& request) {
  run_command_job(request, [](platform::InvokeRequest& r) {
    platform::App& app = *r.app;
    Result<SyncReport> report =
        run_sync(app.state<StorageState>(), app.try_state<DiagnosticsSink>(),
                 [&app](const std::vector<SyncTaskRow>& pushed, const SyncReport& done) {
                   std::shared_ptr<SyncRunMemory> memory = app.try_state<SyncRunMemory>();
                   if (!memory || sync_run_tells_windows(*memory, pushed, done)) notify_data_changed(app);
                 });
    if (!report.ok()) return (void)r.resolver.reject(report.message());
    r.resolver.resolve_text(encode_sync_report(*report));
  });
}

void larkwell_sync_status(platform::InvokeRequest& request) {
  run_command_job(request, [](platform::InvokeRequest& r) {
    Result<SyncStatus> status =
        run_blocking_command([&] { return run_sync_status_blocking(r.app->state<StorageState>()); });
    if (!status.ok()) return (void)r.resolver.reject(status.message());
    r.resolver.resolve_text(encode_sync_status(*status));
  });
}

void larkwell_sync_set_enabled(platform::InvokeRequest& request) {
  LARKWELL_ARG(bool enabled, ArgReader(request).boolean("enabled"));
  run_command_job(request, [enabled](platform::InvokeRequest& r) {
    Status done = run_blocking_command(
        [&] { return run_sync_set_enabled_blocking(r.app->state<StorageState>(), enabled); });
    if (!done.ok()) return (void)r.resolver.reject(done.message());
    notify_data_changed(*r.app);
    r.resolver.resolve(nullptr);
  });
}

}  // namespace larkwell
