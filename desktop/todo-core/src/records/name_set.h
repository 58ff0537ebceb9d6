#pragma once
// The hidden categories and hidden customers (preferences `hidden_categories`, `hidden_customers`).

#include <set>
#include <string>

namespace larkwell {

using NameSet = std::set<std::string>;

}  // namespace larkwell
