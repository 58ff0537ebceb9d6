#pragma once
// The user's category order (preference `category_order`): category names in list order, repeats
// kept. Categories the list names come first, in list order; the others keep their built order.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace larkwell {

using CategoryOrder = std::vector<std::string>;

inline constexpr std::size_t unlisted_category_position = std::numeric_limits<std::size_t>::max();

// The stored text: one array of strings, then only white space. Written by serialize_string_list.
Result<CategoryOrder> parse_category_order_json(std::string_view text);

// Index of the first entry equal to `name` once both are lower-cased (Unicode default full
// lower-casing, no language rules, no trimming); unlisted_category_position when none is.
std::size_t category_order_position(const CategoryOrder& order, std::string_view name);

// The same lookup over entries that are lower-cased already (lower_case_category_order).
std::size_t lowered_category_order_position(const std::vector<std::string>& lowered, std::string_view name);
std::vector<std::string> lower_case_category_order(const CategoryOrder& order);

// Sorts `items` stably by the position of name_of(item); an empty order leaves them as built.
template <class T, class NameOf>
void sort_by_category_order(std::vector<T>& items, const CategoryOrder& order, NameOf&& name_of) {
  if (order.empty()) return;
  const std::vector<std::string> lowered = lower_case_category_order(order);
  std::vector<std::pair<std::size_t, T>> keyed;
  keyed.reserve(items.size());
  for (T& item : items)
    keyed.emplace_back(lowered_category_order_position(lowered, name_of(item)), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  items.clear();
  for (auto& entry : keyed) items.push_back(std::move(entry.second));
}

}  // namespace larkwell
