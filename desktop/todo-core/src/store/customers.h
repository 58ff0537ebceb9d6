#pragma once
// The customer list and the user's display names for it. A customer is a name on a visible task;
// its display name and hidden flag live in preference rows by name key (store/name_key.h), so a
// name stored with stray white space is renamed and hidden like its trimmed spelling.

#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/directory_entries.h"
#include "sqlite/connection.h"
#include "store/list.h"

namespace larkwell {

inline constexpr std::string_view kCustomerDisplayNameMessage = "客户显示名需为 1–100 个字";
inline constexpr std::string_view kCustomerMissingMessage = "客户已不存在，请刷新后重试";

// One entry per customer of the visible tasks that is not hidden, ordered by the lower-cased
// display name.
Result<std::vector<CustomerEntry>> load_customer_directory(sqlite::Connection& db);
// The same list from the visible tasks' combinations given (visible_task_labels_of the records a
// restore has just stored), instead of reading every task again.
Result<std::vector<CustomerEntry>> load_customer_directory(sqlite::Connection& db,
                                                           const std::vector<TaskLabels>& groups);

// Stores the display name (trimmed, 1 to 100 characters) of a customer that a visible task names,
// also when it equals the customer's own name.
Status rename_customer(sqlite::Connection& db, std::string_view original_name, std::string_view display_name);

// Hides the customer from the list for good; its tasks keep their customer name.
Status set_customer_hidden(sqlite::Connection& db, std::string_view original_name);

}  // namespace larkwell
