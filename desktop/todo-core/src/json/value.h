#pragma once
// The JSON tree that every strict reader hands out: members in document order, and numbers kept
// as the kind they were written in (non-negative integer, negative integer, float).

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace larkwell::json {

using Value = nlohmann::ordered_json;

// Objects sorted by member name, a repeated member keeping its last value: the shape in which the
// web-view framework hands command arguments over, and the value form of records that a larger
// sorted document embeds.
using SortedValue = nlohmann::json;

// An optional text as a value: the string, or null when there is none.
inline SortedValue text_or_null(const std::optional<std::string>& text) {
  return text ? SortedValue(*text) : SortedValue(nullptr);
}

}  // namespace larkwell::json
