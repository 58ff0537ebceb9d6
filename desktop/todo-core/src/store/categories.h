#pragma once
// The category list and the user's display settings for it. Categories have no table: a task
// carries its category as text, and the list is built on demand from the visible tasks, the three
// built-in names and the names the user added. Aliases, colours and hidden flags live in
// preference rows by name key (store/name_key.h) and outlive the categories they describe, except
// that deleting a category removes them together with the name on its tasks.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "records/directory_entries.h"
#include "sqlite/connection.h"
#include "store/list.h"

namespace larkwell {

inline constexpr std::string_view kBuiltInCategories[] = {"工作", "生活", "学习"};

inline constexpr std::string_view kCategoryNameLengthMessage = "分类名需为 1–20 个字";
inline constexpr std::string_view kCategoryExistsMessage = "这个分类已经有了";
inline constexpr std::string_view kCategoryNameEmptyMessage = "分类名不能为空";
inline constexpr std::string_view kBuiltInCategoryMessage = "内置分类不能删除";
inline constexpr std::string_view kCategoryColorMessage = "颜色格式无效";
inline constexpr std::string_view kCategoryOrderMessage = "分类顺序无效";

// Built-ins first, then the categories of visible tasks (most recently updated first, spelled as
// the first such task spells them), then the added ones; sorted by the stored order when there is
// one. Hidden categories are included and marked.
Result<std::vector<CategoryEntry>> load_category_directory(sqlite::Connection& db);
// The same list from the visible tasks' combinations given (visible_task_labels_of the records a
// restore has just stored), instead of reading every task again.
Result<std::vector<CategoryEntry>> load_category_directory(sqlite::Connection& db,
                                                           const std::vector<TaskLabels>& groups);

// Adds a name (trimmed, 1 to 20 characters) that no category has yet, ignoring case.
Status add_category(sqlite::Connection& db, std::string_view name);

// Clears the category from every live task and drops its display settings, in one transaction;
// the number of tasks changed. Built-in categories cannot be deleted.
Result<std::uint64_t> delete_category(sqlite::Connection& db, std::string_view name);

// A display name equal to the category's own name removes the alias.
Status rename_category(sqlite::Connection& db, std::string_view original_name, std::string_view display_name);
// "#" and 3 or 6 hexadecimal digits, as typed; an empty text removes the colour.
Status set_category_color(sqlite::Connection& db, std::string_view original_name, std::string_view color);
Status set_category_hidden(sqlite::Connection& db, std::string_view original_name, bool hidden);
// Stores the names (trimmed, first spelling of each kept) as the explicit order.
Status reorder_categories(sqlite::Connection& db, const std::vector<std::string>& names);

// Inside one transaction of its own: empties the category of every live task (archived ones
// included) whose category has `key`, raising its version, and writes the preference pairs.
Result<std::uint64_t> clear_category_on_tasks(
    sqlite::Connection& db, std::string_view key,
    const std::vector<std::pair<std::string, std::string>>& preferences);

}  // namespace larkwell
