#pragma once
// Strict JSON reading into a tree, for stored records and service answers.

#include <string_view>

#include "base/result.h"
#include "json/json_in.h"
#include "json/value.h"

namespace larkwell::json {

// Reads exactly one JSON value. Refused: a repeated member name in any object (whatever the values)
// unless `repeated` says otherwise, nesting deeper than max_depth, a byte order mark, white space
// other than space, tab, LF and CR, anything after the value, invalid UTF-8 or lone surrogates in
// strings, and numbers too large for a 64-bit float. Integers written without fraction or exponent
// stay integers: unsigned when not negative, signed when negative; "-0" and integers beyond 64 bits
// become floats. A failure says what is wrong and ends with " at line L column C".
Result<Value> parse_strict(std::string_view text, RepeatedMembers repeated = RepeatedMembers::refuse);

}  // namespace larkwell::json
