#pragma once
// A JSON document that keeps what the data-directory files need to see: members in order with
// repeats, integers apart from floats. Parsing refuses a byte-order mark, anything but space, tab,
// line feed and carriage return around the value, invalid UTF-8, and nesting deeper than 128.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace larkwell::local_json {

struct Value {
  enum class Kind { null, boolean, signed_integer, unsigned_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t signed_integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string string;
  std::vector<Value> items;                            // array
  std::vector<std::pair<std::string, Value>> members;  // object, in document order

  const char* kind_name() const;
};

// The error carries the parser's text with its position.
Result<Value> parse(std::string_view text);

// `text` as a JSON string literal: only the quotation mark, the backslash and control characters
// are escaped; all else is written as UTF-8. Fails on text that is not valid UTF-8.
Result<std::string> quote(std::string_view text);

}  // namespace larkwell::local_json
