#include "records/category_order.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "records/string_list_json.h"

namespace larkwell {

namespace {

// The root locale gives the default full mapping (final sigma included) without language rules.
std::string lower_case(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

Result<CategoryOrder> parse_category_order_json(std::string_view text) { return parse_string_list_json(text); }

std::vector<std::string> lower_case_category_order(const CategoryOrder& order) {
  std::vector<std::string> lowered;
  lowered.reserve(order.size());
  for (const std::string& entry : order) lowered.push_back(lower_case(entry));
  return lowered;
}

std::size_t lowered_category_order_position(const std::vector<std::string>& lowered, std::string_view name) {
  if (lowered.empty()) return unlisted_category_position;
  const std::string key = lower_case(name);
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (lowered[i] == key) return i;
  }
  return unlisted_category_position;
}

std::size_t category_order_position(const CategoryOrder& order, std::string_view name) {
  return lowered_category_order_position(lower_case_category_order(order), name);
}

}  // namespace larkwell
