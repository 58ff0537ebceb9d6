#include "store/categories.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "base/time.h"
#include "records/category_order.h"
#include "store/list.h"
#include "store/name_key.h"
#include "store/preferences.h"
#include "store/row.h"
#include "store/rows.h"
#include "store/storage.h"

namespace larkwell {

namespace {

constexpr std::string_view kCategoryAliasesKey = "category_aliases";
constexpr std::string_view kColorsKey = "category_colors";
constexpr std::string_view kOrderKey = "category_order";
constexpr std::string_view kExtraKey = "extra_categories";
constexpr std::string_view kHiddenCategoriesKey = "hidden_categories";
constexpr std::size_t kMaxCategoryNameCharacters = 20;

Status write_one(sqlite::Connection& db, std::string_view key, std::string value) {
  return write_preferences(db, {{std::string(key), std::move(value)}});
}

bool is_built_in(std::string_view name) {
  return std::find(std::begin(kBuiltInCategories), std::end(kBuiltInCategories), name) !=
         std::end(kBuiltInCategories);
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_color_text(std::string_view color) {
  if ((color.size() != 4 && color.size() != 7) || color[0] != '#') return false;
  return std::all_of(color.begin() + 1, color.end(), is_hex_digit);
}

// The trimmed name when it has 1 to 20 characters.
Result<std::string> checked_category_name(std::string_view name) {
  std::string trimmed = trim_white_space(name);
  const std::size_t length = scalar_count(trimmed);
  if (length == 0 || length > kMaxCategoryNameCharacters)
    return fail(std::string(kCategoryNameLengthMessage));
  return trimmed;
}

template <class T>
std::string value_or_empty(const std::map<std::string, std::string>& map, const T& key) {
  auto found = map.find(key);
  return found == map.end() ? std::string() : found->second;
}

}  // namespace

Result<std::vector<CategoryEntry>> load_category_directory(sqlite::Connection& db) {
  LARKWELL_TRY(std::vector<TaskLabels> groups, list_visible_task_labels(db));
  return load_category_directory(db, groups);
}

Result<std::vector<CategoryEntry>> load_category_directory(sqlite::Connection& db,
                                                           const std::vector<TaskLabels>& groups) {
  LARKWELL_TRY(auto aliases, read_string_map_preference(db, kCategoryAliasesKey));
  LARKWELL_TRY(auto hidden, read_string_set_preference(db, kHiddenCategoriesKey));
  LARKWELL_TRY(auto order, read_string_list_preference(db, kOrderKey));
  LARKWELL_TRY(auto extra, read_string_list_preference(db, kExtraKey));
  LARKWELL_TRY(auto colors, read_string_map_preference(db, kColorsKey));

  std::vector<std::string> names;
  std::unordered_set<std::string> listed;  // keys of `names`
  std::unordered_map<std::string, std::uint64_t> counts;
  auto add_name = [&](std::string name, std::string key) {
    if (listed.insert(std::move(key)).second) names.push_back(std::move(name));
  };
  for (std::string_view built_in : kBuiltInCategories) add_name(std::string(built_in), name_key(built_in));
  for (const TaskLabels& task : groups) {
    std::string category = trim_white_space(task.category);
    if (category.empty()) continue;
    std::string key = to_lowercase(category);
    counts[key] += task.count;
    add_name(std::move(category), std::move(key));
  }
  for (const std::string& name : extra) add_name(name, name_key(name));

  std::vector<CategoryEntry> entries;
  entries.reserve(names.size());
  for (std::string& name : names) {
    const std::string key = name_key(name);
    CategoryEntry entry;
    entry.display_name = aliases.count(key) ? aliases.at(key) : name;
    entry.hidden = hidden.count(key) > 0;
    entry.built_in = is_built_in(name);
    entry.color = value_or_empty(colors, key);
    auto count = counts.find(key);
    entry.active_count = count == counts.end() ? 0 : count->second;
    entry.original_name = std::move(name);
    entries.push_back(std::move(entry));
  }
  sort_by_category_order(
      entries, order, [](const CategoryEntry& entry) -> const std::string& { return entry.original_name; });
  return entries;
}

Status add_category(sqlite::Connection& db, std::string_view name) {
  LARKWELL_TRY(std::string trimmed, checked_category_name(name));
  LARKWELL_TRY(std::vector<CategoryEntry> entries, load_category_directory(db));
  const std::string lowered = to_lowercase(trimmed);
  for (const CategoryEntry& entry : entries) {
    if (to_lowercase(entry.original_name) == lowered) return fail(std::string(kCategoryExistsMessage));
  }
  LARKWELL_TRY(std::vector<std::string> extra, read_string_list_preference(db, kExtraKey));
  extra.push_back(std::move(trimmed));
  return write_one(db, kExtraKey, string_list_text(extra));
}

Result<std::uint64_t> delete_category(sqlite::Connection& db, std::string_view name) {
  const std::string trimmed = trim_white_space(name);
  if (trimmed.empty()) return fail(std::string(kCategoryNameEmptyMessage));
  const std::string key = to_lowercase(trimmed);
  for (std::string_view built_in : kBuiltInCategories) {
    if (key == to_lowercase(built_in)) return fail(std::string(kBuiltInCategoryMessage));
  }
  LARKWELL_TRY(auto aliases, read_string_map_preference(db, kCategoryAliasesKey));
  LARKWELL_TRY(auto colors, read_string_map_preference(db, kColorsKey));
  LARKWELL_TRY(auto hidden, read_string_list_preference(db, kHiddenCategoriesKey));
  LARKWELL_TRY(auto extra, read_string_list_preference(db, kExtraKey));
  LARKWELL_TRY(auto order, read_string_list_preference(db, kOrderKey));

  aliases.erase(key);
  colors.erase(key);
  std::erase(hidden, key);
  auto same_name = [&](const std::string& entry) { return to_lowercase(entry) == key; };
  std::erase_if(extra, same_name);
  std::erase_if(order, same_name);
  return clear_category_on_tasks(db, key,
                                 {{std::string(kCategoryAliasesKey), string_map_text(aliases)},
                                  {std::string(kColorsKey), string_map_text(colors)},
                                  {std::string(kHiddenCategoriesKey), string_list_text(hidden)},
                                  {std::string(kExtraKey), string_list_text(extra)},
                                  {std::string(kOrderKey), string_list_text(order)}});
}

Result<std::uint64_t> clear_category_on_tasks(
    sqlite::Connection& db, std::string_view key,
    const std::vector<std::pair<std::string, std::string>>& preferences) {
  return in_transaction(db, [&]() -> Result<std::uint64_t> {
    auto run = [&]() -> Result<std::uint64_t> {
      std::vector<std::string> ids;
      {
        LARKWELL_TRY(sqlite::Statement select,
                     db.prepare("SELECT id, category FROM todo_tasks WHERE deleted_at IS NULL"));
        for (;;) {
          LARKWELL_TRY(bool more, select.step());
          if (!more) break;
          Row row(select);
          LARKWELL_TRY(std::string id, row.text(0));
          // Rows older than the column's default may hold NULL: no category.
          LARKWELL_TRY(std::optional<std::string> category, row.optional_text(1));
          if (category && name_key(*category) == key) ids.push_back(std::move(id));
        }
      }
      const std::string now = now_timestamp();
      for (const std::string& id : ids) {
        LARKWELL_TRY(sqlite::Statement update,
                     db.cached("UPDATE todo_tasks SET category='', updated_at=?2, version=version+1 "
                               "WHERE id=?1 AND deleted_at IS NULL"));
        LARKWELL_TRY_STATUS(update.bind_all(id, now));
        LARKWELL_TRY_STATUS(update.run());
      }
      for (const auto& [name, value] : preferences) {
        LARKWELL_TRY(sqlite::Statement upsert,
                     db.cached("INSERT INTO app_preferences(key,value) VALUES (?1,?2) "
                               "ON CONFLICT(key) DO UPDATE SET value=excluded.value"));
        LARKWELL_TRY_STATUS(upsert.bind_all(name, value));
        LARKWELL_TRY_STATUS(upsert.run());
      }
      return static_cast<std::uint64_t>(ids.size());
    };
    return storage(run());
  });
}

Status rename_category(sqlite::Connection& db, std::string_view original_name,
                       std::string_view display_name) {
  LARKWELL_TRY(std::string display, checked_category_name(display_name));
  LARKWELL_TRY(auto aliases, read_string_map_preference(db, kCategoryAliasesKey));
  const std::string key = name_key(original_name);
  if (display != trim_white_space(original_name))
    aliases[key] = std::move(display);
  else
    aliases.erase(key);
  return write_one(db, kCategoryAliasesKey, string_map_text(aliases));
}

Status set_category_color(sqlite::Connection& db, std::string_view original_name, std::string_view color) {
  std::string trimmed = trim_white_space(color);
  if (!trimmed.empty() && !is_color_text(trimmed)) return fail(std::string(kCategoryColorMessage));
  LARKWELL_TRY(auto colors, read_string_map_preference(db, kColorsKey));
  const std::string key = name_key(original_name);
  if (trimmed.empty())
    colors.erase(key);
  else
    colors[key] = std::move(trimmed);
  return write_one(db, kColorsKey, string_map_text(colors));
}

Status set_category_hidden(sqlite::Connection& db, std::string_view original_name, bool hidden) {
  LARKWELL_TRY(auto keys, read_string_list_preference(db, kHiddenCategoriesKey));
  std::string key = name_key(original_name);
  std::erase(keys, key);
  if (hidden) keys.push_back(std::move(key));
  return write_one(db, kHiddenCategoriesKey, string_list_text(keys));
}

Status reorder_categories(sqlite::Connection& db, const std::vector<std::string>& names) {
  std::vector<std::string> taken;
  std::set<std::string> seen;
  for (const std::string& name : names) {
    std::string trimmed = trim_white_space(name);
    if (trimmed.empty() || !seen.insert(to_lowercase(trimmed)).second) continue;
    taken.push_back(std::move(trimmed));
  }
  if (taken.empty()) return fail(std::string(kCategoryOrderMessage));
  return write_one(db, kOrderKey, string_list_text(taken));
}

}  // namespace larkwell
