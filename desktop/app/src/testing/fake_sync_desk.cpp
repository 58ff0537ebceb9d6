#include "testing/fake_sync_desk.h"

#include <algorithm>

#include "testing/fake_official_service.h"

namespace larkwell::testing {
namespace {

using nlohmann::json;

json fresh_navigation() {
  return json{{"todoTabOrder", {"today", "pending", "in_progress", "completed"}},
              {"todoTabLabels", json::object()},
              {"todoTabHidden", json::array()}};
}

// Revision order: updatedAt as text, then version.
bool older(const json& a, const json& b) {
  const std::string au = a.value("updatedAt", ""), bu = b.value("updatedAt", "");
  if (au != bu) return au < bu;
  return a.value("version", std::int64_t{0}) < b.value("version", std::int64_t{0});
}

std::uint64_t change_of_cursor(const json& cursor) {
  if (!cursor.is_string()) return 0;
  const std::string text = cursor.get<std::string>();
  if (text.size() < 2 || text[0] != 'c') return 0;
  try {
    return std::stoull(text.substr(1));
  } catch (const std::exception&) {
    return 0;
  }
}

// The members of each protocol family in a pushed task.
constexpr const char* kStepsMembers[] = {"steps", "stepCompletion"};
constexpr const char* kRepeatMembers[] = {"repeat", "repeatCompletion", "repeatSourceId"};

template <std::size_t N>
void drop_members(json& task, const char* const (&members)[N]) {
  for (const char* member : members) task.erase(member);
}

// The family's members of the stored copy, when the pushed task leaves out the family's first one.
template <std::size_t N>
void keep_members(json& task, const json& stored, const char* const (&members)[N]) {
  if (task.contains(members[0])) return;
  for (const char* member : members) {
    if (stored.contains(member)) task[member] = stored[member];
  }
}

}  // namespace

void FakeSyncDesk::put_task(const std::string& account, json task) {
  std::lock_guard<std::mutex> lock(mutex_);
  Account& stored = account_locked(account);
  const std::string id = task.value("id", "");
  store(stored, id, std::move(task));
}

void FakeSyncDesk::store(Account& account, const std::string& id, json task) {
  auto [it, created] = account.tasks.try_emplace(id);
  if (!created) account.by_change.erase(it->second.change);
  it->second = Stored{std::move(task), ++account.changes};
  account.by_change.emplace(it->second.change, id);
}

void FakeSyncDesk::set_families(Families families) {
  std::lock_guard<std::mutex> lock(mutex_);
  families_ = families;
}

void FakeSyncDesk::set_page_size(std::optional<std::uint64_t> tasks) {
  std::lock_guard<std::mutex> lock(mutex_);
  page_size_ = tasks;
}

std::optional<json> FakeSyncDesk::task(const std::string& account, const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = accounts_.find(account);
  if (found == accounts_.end()) return std::nullopt;
  auto task = found->second.tasks.find(id);
  if (task == found->second.tasks.end()) return std::nullopt;
  return task->second.task;
}

std::size_t FakeSyncDesk::task_count(const std::string& account) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = accounts_.find(account);
  return found == accounts_.end() ? 0 : found->second.tasks.size();
}

json FakeSyncDesk::navigation(const std::string& account) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = accounts_.find(account);
  if (found == accounts_.end()) {
    Account fresh;
    fresh.navigation = fresh_navigation();
    return snapshot_of(fresh);
  }
  return snapshot_of(found->second);
}

void FakeSyncDesk::put_navigation(const std::string& account, json members) {
  std::lock_guard<std::mutex> lock(mutex_);
  Account& stored = account_locked(account);
  stored.navigation = std::move(members);
  ++stored.navigation_version;
}

void FakeSyncDesk::hold_next_push() {
  std::lock_guard<std::mutex> lock(hold_mutex_);
  hold_ = Hold::armed;
}

bool FakeSyncDesk::wait_for_held_push(std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(hold_mutex_);
  hold_changed_.wait_for(lock, deadline, [&] { return hold_ != Hold::armed; });
  return hold_ == Hold::holding;
}

void FakeSyncDesk::release_held_push() {
  std::lock_guard<std::mutex> lock(hold_mutex_);
  if (hold_ == Hold::holding) hold_ = Hold::released;
  if (hold_ == Hold::armed) hold_ = Hold::none;
  hold_changed_.notify_all();
}

std::chrono::nanoseconds FakeSyncDesk::busy_time() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return busy_;
}

void FakeSyncDesk::reset_busy_time() {
  std::lock_guard<std::mutex> lock(mutex_);
  busy_ = std::chrono::nanoseconds(0);
}

FakeSyncDesk::Account& FakeSyncDesk::account_locked(const std::string& id) {
  auto [it, created] = accounts_.try_emplace(id);
  if (created) it->second.navigation = fresh_navigation();
  return it->second;
}

void FakeSyncDesk::add_families(json& answer) const {
  if (families_.steps) answer["stepsSyncVersion"] = *families_.steps;
  if (families_.repeat) answer["repeatSyncVersion"] = *families_.repeat;
  if (families_.workflow) answer["workflowSyncVersion"] = *families_.workflow;
}

std::optional<ScriptedAnswer> FakeSyncDesk::answer(const LoggedRequest& request) {
  const std::string path = request.path;
  if (path != "/v1/larkwell/sync/pull" && path != "/v1/larkwell/sync/push" &&
      path != "/v1/larkwell/sync/navigation") {
    return std::nullopt;
  }
  std::optional<std::string> account_id = service_.authorised(request);
  if (!account_id) return refuse(401, "session_invalid");
  json body = json::object();
  if (request.method == "POST") {
    try {
      body = json::parse(request.body);
    } catch (const json::exception&) {
      return refuse(400, "invalid_input");
    }
    if (!body.is_object()) return refuse(400, "invalid_input");
  }
  if (path == "/v1/larkwell/sync/push") {
    // The held push waits outside the desk's lock: other devices' requests go on meanwhile.
    std::unique_lock<std::mutex> hold(hold_mutex_);
    if (hold_ == Hold::armed) {
      hold_ = Hold::holding;
      hold_changed_.notify_all();
      hold_changed_.wait(hold, [&] { return hold_ == Hold::released; });
      hold_ = Hold::none;
    }
  }
  const auto started = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  Account& account = account_locked(*account_id);
  ScriptedAnswer out;
  if (path == "/v1/larkwell/sync/pull")
    out = pull(account, body);
  else if (path == "/v1/larkwell/sync/push")
    out = push(account, body);
  else if (request.method == "GET")
    out = json_answer(200, snapshot_of(account));
  else
    out = push_navigation(account, body);
  busy_ += std::chrono::steady_clock::now() - started;
  return out;
}

ScriptedAnswer FakeSyncDesk::pull(Account& account, const json& body) const {
  const std::uint64_t after = change_of_cursor(body.value("cursor", json(nullptr)));
  std::uint64_t limit =
      body.contains("limit") && body["limit"].is_number_unsigned() ? body["limit"].get<std::uint64_t>() : 500;
  if (page_size_) limit = std::min(limit, *page_size_);
  json tasks = json::array();
  std::uint64_t last = after;
  auto next = account.by_change.upper_bound(after);
  for (; next != account.by_change.end() && tasks.size() < limit; ++next) {
    tasks.push_back(account.tasks.at(next->second).task);
    last = next->first;
  }
  json answer{{"tasks", std::move(tasks)},
              {"nextCursor", "c" + std::to_string(last)},
              {"hasMore", next != account.by_change.end()}};
  add_families(answer);
  return json_answer(200, answer);
}

ScriptedAnswer FakeSyncDesk::push(Account& account, const json& body) {
  if (!body.contains("tasks") || !body["tasks"].is_array()) return refuse(400, "invalid_input");
  json results = json::array();
  for (json task : body["tasks"]) {
    if (!task.is_object() || !task.contains("id") || !task["id"].is_string())
      return refuse(400, "invalid_input");
    if (families_.steps != 1u) drop_members(task, kStepsMembers);
    if (families_.repeat != 1u) drop_members(task, kRepeatMembers);
    if (families_.workflow != 1u) task.erase("workflow");
    const std::string id = task["id"].get<std::string>();
    auto stored = account.tasks.find(id);
    if (stored != account.tasks.end() && older(task, stored->second.task)) {
      results.push_back(json{{"id", id}, {"outcome", "conflict"}, {"task", stored->second.task}});
      continue;
    }
    // The same revision again changes nothing the other devices must pull.
    if (stored == account.tasks.end() || older(stored->second.task, task)) {
      if (stored != account.tasks.end()) {
        keep_members(task, stored->second.task, kStepsMembers);
        keep_members(task, stored->second.task, kRepeatMembers);
      }
      store(account, id, task);
    }
    results.push_back(json{{"id", id}, {"outcome", "accepted"}});
  }
  json answer{{"results", std::move(results)}};
  add_families(answer);
  return json_answer(200, answer);
}

json FakeSyncDesk::snapshot_of(const Account& account) const {
  json snapshot = account.navigation;
  snapshot["version"] = account.navigation_version;
  if (families_.workflow)
    snapshot["workflowSyncVersion"] = *families_.workflow;
  else
    snapshot.erase("workflow");
  return snapshot;
}

ScriptedAnswer FakeSyncDesk::push_navigation(Account& account, const json& body) {
  if (!body.contains("expectedVersion") || !body["expectedVersion"].is_number_unsigned()) {
    return refuse(400, "invalid_input");
  }
  if (body["expectedVersion"].get<std::uint64_t>() != account.navigation_version) {
    return json_answer(200, json{{"outcome", "conflict"}, {"navigation", snapshot_of(account)}});
  }
  json navigation = json::object();
  for (const char* member :
       {"todoTabOrder", "todoTabLabels", "todoTabHidden", "quickDueOptions", "todoSortOrder"}) {
    if (body.contains(member) && !body[member].is_null()) navigation[member] = body[member];
  }
  if (families_.workflow == 1u && body.contains("workflow") && !body["workflow"].is_null()) {
    navigation["workflow"] = body["workflow"];
  } else if (account.navigation.contains("workflow")) {
    navigation["workflow"] = account.navigation["workflow"];
  }
  account.navigation = std::move(navigation);
  ++account.navigation_version;
  return json_answer(200, json{{"outcome", "accepted"}, {"navigation", snapshot_of(account)}});
}

}  // namespace larkwell::testing
