#pragma once
// The texts in which a record reader says what it found wrong. They are the web-view framework's
// own wording, which the front end receives verbatim for a refused command argument, so each form
// is fixed here once.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"

namespace larkwell::json {

// How the found value is named: "null", "boolean `true`", "integer `5`", "floating point `5.0`",
// "string \"x\"", "sequence" or "map".
std::string found_kind(const Value& value);

// "invalid type: <kind>, expected <expected>" with the found value's kind alone, as the readers of
// locations.json and attachment-names.json name it: "null", "a boolean", "an integer",
// "a floating point number", "a string", "a sequence" or "a map".
std::string invalid_kind(const Value& found, std::string_view expected);

// "invalid type: <found>, expected <expected>"
std::string invalid_type(const Value& found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
std::string invalid_value(const Value& found, std::string_view expected);
// The same with the found value already named, e.g. "map".
std::string invalid_value_found(std::string_view found, std::string_view expected);
// "missing field `name`"
std::string missing_field(std::string_view name);
// "duplicate field `name`"
std::string duplicate_field(std::string_view name);
// "unknown field `name`, expected one of `a`, `b`" (or "there are no fields")
std::string unknown_field(std::string_view name, std::span<const std::string_view> expected);
// "unknown variant `text`, expected one of `a`, `b`" (or "there are no variants")
std::string unknown_variant(std::string_view text, std::span<const std::string_view> expected);
// "invalid length <count>, expected <expected>"
std::string invalid_length(std::size_t count, std::string_view expected);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);
// A text quoted and escaped as the framework shows strings: "a\"b\n".
std::string debug_quoted(std::string_view text);
// A float as the framework shows it in a complaint: positional digits, always with a fraction.
std::string float_display(double value);

}  // namespace larkwell::json
