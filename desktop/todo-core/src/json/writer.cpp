#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/utf8.h"

namespace larkwell::json {
namespace {

template <class Tree>
void append_tree(std::string& out, const Tree& value) {
  using nlohmann::detail::value_t;
  switch (value.type()) {
    case value_t::null:
    case value_t::discarded:
      out += "null";
      return;
    case value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case value_t::number_integer:
      out += std::to_string(value.template get<std::int64_t>());
      return;
    case value_t::number_unsigned:
      out += std::to_string(value.template get<std::uint64_t>());
      return;
    case value_t::number_float:
      append_float(out, value.template get<double>());
      return;
    case value_t::string:
      append_string(out, value.template get_ref<const std::string&>());
      return;
    case value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_tree(out, element);
      }
      out += ']';
      return;
    }
    case value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_string(out, name);
        out += ':';
        append_tree(out, member);
      }
      out += '}';
      return;
    }
    case value_t::binary:
      // Never produced by our readers; written as the array of its bytes, as nlohmann would.
      out += '[';
      for (std::size_t i = 0; i < value.get_binary().size(); ++i) {
        if (i) out += ',';
        out += std::to_string(value.get_binary()[i]);
      }
      out += ']';
      return;
  }
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // Bytes written as they are go out a run at a time: a list of 100,000 tasks writes some 60 MB of
  // them, and one call a byte took a sixth of its time.
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      if (c < 0x80) {
        ++i;
        continue;
      }
      if (const std::size_t length = utf8_sequence_length(text.substr(i)); length != 0) {
        i += length;
        continue;
      }
    }
    out.append(text.data() + run, i - run);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += "\xEF\xBF\xBD";  // not well-formed UTF-8
        }
    }
    run = ++i;
  }
  out.append(text.data() + run, i - run);
  out += '"';
}

bool append_valid_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  append_string(out, text);
  return true;
}

namespace {

// |value| = 0.<digits> x 10^point, with the fewest digits that read back as the same double.
struct Decimal {
  std::string digits;
  int point = 0;
};

Decimal shortest_decimal(double magnitude) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  auto e_pos = sci.find('e');
  Decimal d;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') d.digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  d.point = exponent + 1;  // 10^(point-1) <= |value| < 10^point
  return d;
}

// "12300.0", "12.3", "0.00123": always with a fraction.
void append_positional(std::string& out, const Decimal& d) {
  const int length = static_cast<int>(d.digits.size());
  if (d.point >= length) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - length), '0');
    out += ".0";
  } else if (d.point > 0) {
    out.append(d.digits, 0, static_cast<std::size_t>(d.point));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(d.point));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  }
}

}  // namespace

void append_positional_float(std::string& out, double value) {
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  if (value < 0) out += '-';
  append_positional(out, shortest_decimal(std::fabs(value)));
}

void append_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  if (value < 0) out += '-';
  // Positional for exponents -5 < e <= 16, exponent form beyond (as 1e21 or 1.234e-7).
  const Decimal d = shortest_decimal(std::fabs(value));
  if (d.point > -5 && d.point <= 16) {
    append_positional(out, d);
    return;
  }
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  out += std::to_string(d.point - 1);
}

void append_value(std::string& out, const Value& value) { append_tree(out, value); }
void append_value(std::string& out, const SortedValue& value) { append_tree(out, value); }

std::string to_text(const Value& value) {
  std::string out;
  append_tree(out, value);
  return out;
}

std::string to_text(const SortedValue& value) {
  std::string out;
  append_tree(out, value);
  return out;
}

namespace {

void append_pretty(std::string& out, const Value& value, std::size_t depth) {
  const auto line = [&](std::size_t level) {
    out += '\n';
    out.append(2 * level, ' ');
  };
  if (value.is_array() && !value.empty()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      line(depth + 1);
      append_pretty(out, element, depth + 1);
    }
    line(depth);
    out += ']';
    return;
  }
  if (value.is_object() && !value.empty()) {
    out += '{';
    bool first = true;
    for (const auto& [name, member] : value.items()) {
      if (!first) out += ',';
      first = false;
      line(depth + 1);
      append_string(out, name);
      out += ": ";
      append_pretty(out, member, depth + 1);
    }
    line(depth);
    out += '}';
    return;
  }
  append_tree(out, value);
}

}  // namespace

std::string to_pretty_text(const Value& value) {
  std::string out;
  append_pretty(out, value, 0);
  return out;
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!filled_.empty()) {
    if (filled_.back()) *out_ += ',';
    filled_.back() = true;
  }
}

Writer& Writer::begin_object() {
  before_value();
  *out_ += '{';
  filled_.push_back(false);
  return *this;
}

Writer& Writer::end_object() {
  *out_ += '}';
  filled_.pop_back();
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  *out_ += '[';
  filled_.push_back(false);
  return *this;
}

Writer& Writer::end_array() {
  *out_ += ']';
  filled_.pop_back();
  return *this;
}

Writer& Writer::key(std::string_view name) {
  before_value();
  append_string(*out_, name);
  *out_ += ':';
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  *out_ += "null";
  return *this;
}

Writer& Writer::value(bool b) {
  before_value();
  *out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::value(std::string_view text) {
  before_value();
  append_string(*out_, text);
  return *this;
}

Writer& Writer::value(double number) {
  before_value();
  append_float(*out_, number);
  return *this;
}

Writer& Writer::value(const Value& tree) {
  before_value();
  append_tree(*out_, tree);
  return *this;
}

Writer& Writer::value(const SortedValue& tree) {
  before_value();
  append_tree(*out_, tree);
  return *this;
}

Writer& Writer::signed_value(std::int64_t number) {
  before_value();
  *out_ += std::to_string(number);
  return *this;
}

Writer& Writer::unsigned_value(std::uint64_t number) {
  before_value();
  *out_ += std::to_string(number);
  return *this;
}

}  // namespace larkwell::json
