#include "store/customers.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "base/text.h"
#include "store/list.h"
#include "store/name_key.h"
#include "store/preferences.h"
#include "store/rows.h"

namespace larkwell {

namespace {

constexpr std::string_view kCustomerAliasesKey = "customer_aliases";
constexpr std::string_view kHiddenCustomersKey = "hidden_customers";
constexpr std::size_t kMaxDisplayNameCharacters = 100;

std::vector<CustomerEntry> customer_directory_of(const std::map<std::string, std::string>& aliases,
                                                 const std::set<std::string>& hidden,
                                                 const std::vector<TaskLabels>& groups) {
  std::map<std::string, CustomerEntry> by_key;  // byte order of the keys
  for (const TaskLabels& task : groups) {
    std::string name = trim_white_space(task.customer_name);
    if (name.empty()) continue;
    std::string key = to_lowercase(name);
    if (hidden.count(key)) continue;
    auto [entry, created] = by_key.try_emplace(std::move(key));
    if (created) {
      auto alias = aliases.find(entry->first);
      entry->second.display_name = alias == aliases.end() ? name : alias->second;
      entry->second.original_name = std::move(name);
    }
    if (task.status != TodoStatus::completed) entry->second.active_count += task.count;
  }

  std::vector<std::pair<std::string, CustomerEntry>> sorted;
  sorted.reserve(by_key.size());
  for (auto& [key, entry] : by_key) sorted.emplace_back(to_lowercase(entry.display_name), std::move(entry));
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CustomerEntry> entries;
  entries.reserve(sorted.size());
  for (auto& item : sorted) entries.push_back(std::move(item.second));
  return entries;
}

}  // namespace

Result<std::vector<CustomerEntry>> load_customer_directory(sqlite::Connection& db) {
  LARKWELL_TRY(auto aliases, read_string_map_preference(db, kCustomerAliasesKey));
  LARKWELL_TRY(auto hidden, read_string_set_preference(db, kHiddenCustomersKey));
  LARKWELL_TRY(std::vector<TaskLabels> groups, list_visible_task_labels(db));
  return customer_directory_of(aliases, hidden, groups);
}

Result<std::vector<CustomerEntry>> load_customer_directory(sqlite::Connection& db,
                                                           const std::vector<TaskLabels>& groups) {
  LARKWELL_TRY(auto aliases, read_string_map_preference(db, kCustomerAliasesKey));
  LARKWELL_TRY(auto hidden, read_string_set_preference(db, kHiddenCustomersKey));
  return customer_directory_of(aliases, hidden, groups);
}

Status rename_customer(sqlite::Connection& db, std::string_view original_name,
                       std::string_view display_name) {
  std::string display = trim_white_space(display_name);
  const std::size_t length = scalar_count(display);
  if (length == 0 || length > kMaxDisplayNameCharacters)
    return fail(std::string(kCustomerDisplayNameMessage));

  const std::string key = name_key(original_name);
  LARKWELL_TRY(std::vector<TodoTask> tasks, list_visible_tasks(db));
  const bool named = !key.empty() && std::any_of(tasks.begin(), tasks.end(), [&](const TodoTask& task) {
    return name_key(task.customer_name) == key;
  });
  if (!named) return fail(std::string(kCustomerMissingMessage));

  LARKWELL_TRY(auto aliases, read_string_map_preference(db, kCustomerAliasesKey));
  aliases[key] = std::move(display);
  return write_preferences(db, {{std::string(kCustomerAliasesKey), string_map_text(aliases)}});
}

Status set_customer_hidden(sqlite::Connection& db, std::string_view original_name) {
  LARKWELL_TRY(auto hidden, read_string_set_preference(db, kHiddenCustomersKey));
  hidden.insert(name_key(original_name));
  return write_preferences(db, {{std::string(kHiddenCustomersKey),
                                 string_list_text(std::vector<std::string>(hidden.begin(), hidden.end()))}});
}

}  // namespace larkwell
