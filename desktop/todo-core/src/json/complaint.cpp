#include "json/complaint.h"

#include <cmath>
#include <cstdint>

#include "json/writer.h"

namespace larkwell::json {

std::string float_display(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text;
  append_positional_float(text, value);
  return text;
}

std::string debug_quoted(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u{";
      if (c >= 0x10) out += hex[c >> 4];
      out += hex[c & 0xF];
      out += '}';
      continue;
    }
    // C1 control characters (U+0080..U+009F, two bytes C2 80..C2 9F) are not printable either.
    if (c == 0xC2 && i + 1 < text.size()) {
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += "\\u{";
        out += hex[next >> 4];
        out += hex[next & 0xF];
        out += '}';
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  out += '"';
  return out;
}

std::string found_kind(const Value& value) {
  using nlohmann::detail::value_t;
  switch (value.type()) {
    case value_t::null:
    case value_t::discarded:
      return "null";
    case value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case value_t::number_float:
      return "floating point `" + float_display(value.get<double>()) + "`";
    case value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case value_t::array:
      return "sequence";
    case value_t::object:
      return "map";
    case value_t::binary:
      return "byte array";
  }
  return "null";
}

namespace {

std::string_view kind_with_article(const Value& value) {
  using nlohmann::detail::value_t;
  switch (value.type()) {
    case value_t::boolean:
      return "a boolean";
    case value_t::number_integer:
    case value_t::number_unsigned:
      return "an integer";
    case value_t::number_float:
      return "a floating point number";
    case value_t::string:
      return "a string";
    case value_t::array:
      return "a sequence";
    case value_t::object:
      return "a map";
    case value_t::binary:
      return "a byte array";
    case value_t::null:
    case value_t::discarded:
      break;
  }
  return "null";
}

}  // namespace

std::string invalid_kind(const Value& found, std::string_view expected) {
  return "invalid type: " + std::string(kind_with_article(found)) + ", expected " + std::string(expected);
}

std::string invalid_type(const Value& found, std::string_view expected) {
  return "invalid type: " + found_kind(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
  return invalid_value_found(found_kind(found), expected);
}

std::string invalid_value_found(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string one_of(std::span<const std::string_view> names) {
  auto tick = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

std::string unknown_field(std::string_view name, std::span<const std::string_view> expected) {
  std::string out = "unknown field `" + std::string(name) + "`, ";
  return out + (expected.empty() ? "there are no fields" : "expected " + one_of(expected));
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> expected) {
  std::string out = "unknown variant `" + std::string(text) + "`, ";
  return out + (expected.empty() ? "there are no variants" : "expected " + one_of(expected));
}

std::string invalid_length(std::size_t count, std::string_view expected) {
  return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

}  // namespace larkwell::json
