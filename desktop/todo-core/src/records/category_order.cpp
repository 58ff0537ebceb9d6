#include "records/category_order.h"

#include "base/text.h"
#include "records/string_list_json.h"

namespace larkwell {

Result<CategoryOrder> parse_category_order_json(std::string_view text) {
  return parse_string_list_json(text);
}

std::vector<std::string> lower_case_category_order(const CategoryOrder& order) {
  std::vector<std::string> lowered;
  lowered.reserve(order.size());
  for (const std::string& entry : order) lowered.push_back(to_lowercase(entry));
  return lowered;
}

std::size_t lowered_category_order_position(const std::vector<std::string>& lowered, std::string_view name) {
  if (lowered.empty()) return unlisted_category_position;
  const std::string key = to_lowercase(name);
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (lowered[i] == key) return i;
  }
  return unlisted_category_position;
}

std::size_t category_order_position(const CategoryOrder& order, std::string_view name) {
  return lowered_category_order_position(lower_case_category_order(order), name);
}

}  // namespace larkwell
