#include "json/command_args.h"

#include <cstring>
#include <string>

#include "json/reader.h"

namespace larkwell::json {
namespace {

// Deepest nesting of arrays and objects, counted outside strings; the text is not yet known to be
// JSON, so this only has to be safe, not exact.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Result<SortedValue> parse_command_args(std::string_view text, std::size_t deepest) {
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
    return fail("invalid JSON: byte order mark");
  }
  if (text.find('\0') != std::string_view::npos) return fail("invalid JSON: NUL byte");
  if (nesting_depth(text) > deepest) {
    return fail("invalid JSON: nesting deeper than " + std::to_string(deepest) + " levels");
  }
  SortedValue value = SortedValue::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("invalid JSON");
  return value;
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view complaint) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += complaint;
  return out;
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

Value argument_value(const SortedValue& value) { return Value(value); }

}  // namespace larkwell::json
