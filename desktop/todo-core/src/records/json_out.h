#pragma once
// Compact JSON output shared by the record writers: no white space, texts escaped only where JSON
// requires it (quotation mark, backslash, control characters), everything else written as UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkwell::json_out {

void string(std::string& out, std::string_view text);
void integer(std::string& out, std::int64_t value);
inline void boolean(std::string& out, bool value) { out += value ? "true" : "false"; }
inline void null(std::string& out) { out += "null"; }
inline void optional_string(std::string& out, const std::optional<std::string>& text) {
  if (text) string(out, *text); else null(out);
}
// Writes `"name":`, preceded by a comma unless `first`.
inline void key(std::string& out, std::string_view name, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += name;  // member names are ASCII identifiers that need no escaping
  out += "\":";
}

}  // namespace larkwell::json_out
