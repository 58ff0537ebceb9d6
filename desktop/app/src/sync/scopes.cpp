#include "sync/scopes.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"
#include "store/sync.h"

namespace larkwell {
namespace {

struct ScopeKey {
  std::string_view key;
  std::string_view unreadable;
};

constexpr ScopeKey kStepsScope{"sync_steps_scope", "步骤同步记录无法读取，请保留资料并检查"};
constexpr ScopeKey kRepeatScope{"sync_repeat_scope", "重复同步记录无法读取，请保留资料并检查"};
constexpr ScopeKey kCreationScope{"sync_creation_metadata_scope",
                                  "创建时间同步记录无法读取，请保留资料并检查"};
constexpr ScopeKey kWorkflowScope{"sync_workflow_scope", "状态流转同步记录无法读取，请保留资料并检查"};
constexpr std::string_view kNavigationRestKey = "sync_navigation_unread";
constexpr std::string_view kCursorScopeKey = "sync_cursor_scope";
constexpr std::string_view kCursorScopeUnreadable = "同步游标账号记录无法读取，请保留资料并检查";

std::optional<AccountBinding> pair_of(const json::Value& value) {
  if (!value.is_array() || value.size() != 2 || !value[0].is_string() || !value[1].is_string())
    return std::nullopt;
  return AccountBinding{value[0].get<std::string>(), value[1].get<std::string>()};
}

Result<std::vector<AccountBinding>> read_scope(sqlite::Connection& db, const ScopeKey& scope) {
  LARKWELL_TRY(std::optional<std::string> text, read_sync_state(db, scope.key));
  if (!text) return std::vector<AccountBinding>();
  Result<json::Value> parsed = json::parse_strict(*text);
  if (!parsed.ok() || !parsed->is_array()) return fail(std::string(scope.unreadable));
  std::vector<AccountBinding> pairs;
  for (const json::Value& element : *parsed) {
    std::optional<AccountBinding> pair = pair_of(element);
    if (!pair) return fail(std::string(scope.unreadable));
    pairs.push_back(std::move(*pair));
  }
  return pairs;
}

Result<bool> scope_holds(sqlite::Connection& db, const ScopeKey& scope, const AccountBinding& binding) {
  LARKWELL_TRY(std::vector<AccountBinding> pairs, read_scope(db, scope));
  return std::find(pairs.begin(), pairs.end(), binding) != pairs.end();
}

Status mark_scope(sqlite::Connection& db, const ScopeKey& scope, const AccountBinding& binding) {
  LARKWELL_TRY(std::vector<AccountBinding> pairs, read_scope(db, scope));
  if (std::find(pairs.begin(), pairs.end(), binding) != pairs.end()) return {};
  pairs.push_back(binding);
  return set_sync_state(db, scope.key, encode_sync_scope_pairs(pairs));
}

void append_pair(std::string& out, const AccountBinding& pair) {
  out += '[';
  json::append_string(out, pair.base_url);
  out += ',';
  json::append_string(out, pair.account_id);
  out += ']';
}

}  // namespace

Result<std::vector<AccountBinding>> read_steps_sync_scope(sqlite::Connection& db) {
  return read_scope(db, kStepsScope);
}
Result<std::vector<AccountBinding>> read_repeat_sync_scope(sqlite::Connection& db) {
  return read_scope(db, kRepeatScope);
}
Result<std::vector<AccountBinding>> read_creation_metadata_sync_scope(sqlite::Connection& db) {
  return read_scope(db, kCreationScope);
}
Result<std::vector<AccountBinding>> read_workflow_sync_scope(sqlite::Connection& db) {
  return read_scope(db, kWorkflowScope);
}

Result<bool> read_cursor_sync_scope(sqlite::Connection& db, const AccountBinding& binding) {
  LARKWELL_TRY(std::optional<std::string> text, read_sync_state(db, kCursorScopeKey));
  if (!text) return false;
  Result<json::Value> parsed = json::parse_strict(*text);
  std::optional<AccountBinding> pair = parsed.ok() ? pair_of(*parsed) : std::nullopt;
  if (!pair) return fail(std::string(kCursorScopeUnreadable));
  return *pair == binding;
}

Status mark_steps_sync_scope(sqlite::Connection& db, const AccountBinding& b) {
  return mark_scope(db, kStepsScope, b);
}
Status mark_repeat_sync_scope(sqlite::Connection& db, const AccountBinding& b) {
  return mark_scope(db, kRepeatScope, b);
}
Status mark_creation_metadata_sync_scope(sqlite::Connection& db, const AccountBinding& b) {
  return mark_scope(db, kCreationScope, b);
}
Status mark_workflow_sync_scope(sqlite::Connection& db, const AccountBinding& b) {
  return mark_scope(db, kWorkflowScope, b);
}

std::string encode_sync_scope_pairs(const std::vector<AccountBinding>& pairs) {
  std::string out = "[";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += ',';
    append_pair(out, pairs[i]);
  }
  out += ']';
  return out;
}

std::string encode_sync_scope_pair(const AccountBinding& pair) {
  std::string out;
  append_pair(out, pair);
  return out;
}

Result<bool> navigation_scopes_hold(sqlite::Connection& db, const AccountBinding& binding) {
  for (const ScopeKey* scope : {&kCreationScope, &kWorkflowScope}) {
    LARKWELL_TRY(bool holds, scope_holds(db, *scope, binding));
    if (!holds) return false;
  }
  return true;
}

Result<std::optional<std::string>> read_navigation_rest(sqlite::Connection& db,
                                                        const AccountBinding& binding) {
  using Digest = std::optional<std::string>;
  LARKWELL_TRY(std::optional<std::string> text, read_sync_state(db, kNavigationRestKey));
  if (!text) return Digest();
  Result<json::Value> parsed = json::parse_strict(*text);
  if (!parsed.ok() || !parsed->is_array() || parsed->size() != 3) return Digest();
  const json::Value& row = *parsed;
  if (!row[0].is_string() || !row[1].is_string() || !row[2].is_string()) return Digest();
  if (row[0].get<std::string>() != binding.base_url || row[1].get<std::string>() != binding.account_id)
    return Digest();
  return Digest(row[2].get<std::string>());
}

Status note_navigation_rest(sqlite::Connection& db, const AccountBinding& binding,
                            const std::optional<std::string>& digest) {
  std::optional<std::string> text;
  if (digest) {
    text = "[";
    json::append_string(*text, binding.base_url);
    *text += ',';
    json::append_string(*text, binding.account_id);
    *text += ',';
    json::append_string(*text, *digest);
    *text += ']';
  }
  LARKWELL_TRY(std::optional<std::string> stored, read_sync_state(db, kNavigationRestKey));
  if (stored == text) return {};
  return set_sync_state(db, kNavigationRestKey, text);
}

Result<std::optional<std::string>> load_pull_cursor(sqlite::Connection& db, const AccountBinding& binding,
                                                    bool resting) {
  using Cursor = std::optional<std::string>;
  LARKWELL_TRY(bool cursor_scope, read_cursor_sync_scope(db, binding));
  if (!cursor_scope) return Cursor();
  for (const ScopeKey* scope : {&kStepsScope, &kRepeatScope, &kWorkflowScope}) {
    if (resting && scope == &kWorkflowScope) continue;
    LARKWELL_TRY(bool holds, scope_holds(db, *scope, binding));
    if (!holds) return Cursor();
  }
  return read_sync_state(db, "sync_pull_cursor");
}

Result<std::vector<SyncTaskRow>> collect_pending_push(sqlite::Connection& db, const AccountBinding& binding,
                                                      bool resting) {
  std::optional<std::string> since;
  auto incremental = [&]() -> Result<bool> {
    LARKWELL_TRY(bool cursor_scope, read_cursor_sync_scope(db, binding));
    if (!cursor_scope) return false;
    for (const ScopeKey* scope : {&kCreationScope, &kStepsScope, &kRepeatScope, &kWorkflowScope}) {
      if (resting && (scope == &kCreationScope || scope == &kWorkflowScope)) continue;
      LARKWELL_TRY(bool holds, scope_holds(db, *scope, binding));
      if (!holds) return false;
    }
    return true;
  };
  LARKWELL_TRY(bool all_scopes, incremental());
  if (all_scopes) {
    LARKWELL_TRY(since, read_sync_state(db, "sync_last_push_at"));
  }
  // After a whole exchange, what the service lacks is what differs from what it took or sent.
  LARKWELL_TRY(std::vector<SyncTaskRow> tasks,
               since ? list_tasks_not_agreed(db) : list_tasks_changed_since(db, std::nullopt));
  return order_by_repeat_chain(std::move(tasks));
}

std::vector<SyncTaskRow> order_by_repeat_chain(std::vector<SyncTaskRow> tasks) {
  std::map<std::string, std::string> sources;
  for (const SyncTaskRow& task : tasks) {
    if (task.repeat_source_id) sources.emplace(task.id, *task.repeat_source_id);
  }
  auto depth_of = [&](const SyncTaskRow& task) -> std::size_t {
    auto link = sources.find(task.id);
    if (link == sources.end()) return 0;
    std::size_t depth = 1;
    // Following the links stops at a source that is not pending, or once a cycle must have closed.
    for (auto next = sources.find(link->second); next != sources.end() && depth <= sources.size();
         next = sources.find(next->second)) {
      ++depth;
    }
    return depth;
  };
  std::vector<std::pair<std::size_t, SyncTaskRow>> keyed;
  keyed.reserve(tasks.size());
  for (SyncTaskRow& task : tasks) {
    const std::size_t depth = depth_of(task);
    keyed.emplace_back(depth, std::move(task));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SyncTaskRow> out;
  out.reserve(keyed.size());
  for (auto& [depth, task] : keyed) out.push_back(std::move(task));
  return out;
}

}  // namespace larkwell
