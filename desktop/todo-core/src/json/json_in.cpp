#include "json/json_in.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "base/hex_digit.h"
#include "base/utf8.h"
#include "json/complaint.h"

namespace larkwell::json_in {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

Error Reader::fail(std::string_view description) const {
  std::size_t line = 1, column = 0;
  const std::size_t end = pos_ < input_.size() ? pos_ : input_.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (input_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return larkwell::fail(std::string(description) + " at line " + std::to_string(line) + " column " +
                        std::to_string(column));
}

int Reader::peek() {
  while (pos_ < input_.size()) {
    const char c = input_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

Status Reader::finish() {
  if (peek() != -1) return fail("trailing characters");
  return {};
}

Status Reader::enter() {
  if (++depth_ > json::max_depth) return fail("recursion limit exceeded");
  return {};
}

Status Reader::expect_literal(std::string_view literal) {
  if (input_.substr(pos_, literal.size()) != literal) {
    if (input_.size() - pos_ < literal.size() && literal.starts_with(input_.substr(pos_))) {
      pos_ = input_.size();
      return fail("EOF while parsing a value");
    }
    return fail("expected ident");
  }
  pos_ += literal.size();
  return {};
}

Result<std::string> Reader::parse_string_body() {
  std::string out;
  for (;;) {
    // A run of plain characters is checked a character at a time and appended at once: appending
    // each character on its own was a fifth of reading a large backup's tasks.
    std::size_t end = pos_;
    while (end < input_.size()) {
      const auto byte = static_cast<unsigned char>(input_[end]);
      if (byte == '"' || byte == '\\' || byte < 0x20) break;
      if (byte < 0x80) {
        ++end;
        continue;
      }
      const std::size_t len = utf8_sequence_length(input_.substr(end));
      if (len == 0) break;
      end += len;
    }
    out.append(input_.substr(pos_, end - pos_));
    pos_ = end;
    if (pos_ >= input_.size()) return fail("EOF while parsing a string");
    const char c = input_[pos_];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (byte < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (c != '\\') return fail("invalid unicode code point");
    ++pos_;
    if (pos_ >= input_.size()) return fail("EOF while parsing a string");
    const char e = input_[pos_++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hex4 = [&]() -> Result<std::uint32_t> {
          if (pos_ + 4 > input_.size()) {
            pos_ = input_.size();
            return fail("EOF while parsing a string");
          }
          std::uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            const int h = hex_digit_value(input_[pos_]);
            if (h < 0) return fail("invalid escape");
            v = v * 16 + static_cast<std::uint32_t>(h);
            ++pos_;
          }
          return v;
        };
        LARKWELL_TRY(std::uint32_t cp, hex4());
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (input_.substr(pos_, 2) != "\\u") return fail("unexpected end of hex escape");
          pos_ += 2;
          LARKWELL_TRY(std::uint32_t low, hex4());
          if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail("invalid escape");
    }
  }
}

Result<Reader::Number> Reader::scan_number() {
  Number n;
  const std::size_t start = pos_;
  auto at = [&](std::size_t i) -> int {
    return i < input_.size() ? static_cast<unsigned char>(input_[i]) : -1;
  };
  if (at(pos_) == '-') {
    n.negative = true;
    ++pos_;
  }
  if (!is_digit(at(pos_))) return fail("invalid number");
  n.fits = true;
  if (at(pos_) == '0') {
    ++pos_;
    if (is_digit(at(pos_))) return fail("invalid number");
  } else {
    while (is_digit(at(pos_))) {
      const auto d = static_cast<std::uint64_t>(at(pos_) - '0');
      if (n.magnitude > (UINT64_MAX - d) / 10) n.fits = false;
      if (n.fits) n.magnitude = n.magnitude * 10 + d;
      ++pos_;
    }
  }
  n.integral = true;
  if (at(pos_) == '.') {
    n.integral = false;
    ++pos_;
    if (!is_digit(at(pos_))) return fail("invalid number");
    while (is_digit(at(pos_))) ++pos_;
  }
  if (at(pos_) == 'e' || at(pos_) == 'E') {
    n.integral = false;
    ++pos_;
    if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
    if (!is_digit(at(pos_))) return fail("invalid number");
    while (is_digit(at(pos_))) ++pos_;
  }
  n.text = input_.substr(start, pos_ - start);
  return n;
}

std::string Reader::describe_next() {
  const int c = peek();
  const std::size_t saved = pos_;
  std::string out;
  if (c == '"') {
    ++pos_;
    auto text = parse_string_body();
    out = text.ok() ? "string " + json::debug_quoted(*text) : "string";
  } else if (c == 't' || c == 'f') {
    out = c == 't' ? "boolean `true`" : "boolean `false`";
  } else if (c == 'n') {
    out = "null";
  } else if (c == '-' || is_digit(c)) {
    auto number = scan_number();
    if (!number.ok())
      out = "number";
    else
      out =
          std::string(number->integral ? "integer `" : "floating point `") + std::string(number->text) + "`";
  } else if (c == '[') {
    out = "sequence";
  } else if (c == '{') {
    out = "map";
  }
  pos_ = saved;
  return out;
}

Error Reader::invalid_type(std::string_view expected) {
  if (peek() == -1) return fail("EOF while parsing a value");
  const std::string found = describe_next();
  if (found.empty()) return fail("expected value");
  return fail("invalid type: " + found + ", expected " + std::string(expected));
}

Result<std::string> Reader::read_string(std::string_view expected) {
  if (peek() != '"') return invalid_type(expected);
  ++pos_;
  return parse_string_body();
}

Result<bool> Reader::read_bool(std::string_view expected) {
  const int c = peek();
  if (c == 't') {
    LARKWELL_TRY_STATUS(expect_literal("true"));
    return true;
  }
  if (c == 'f') {
    LARKWELL_TRY_STATUS(expect_literal("false"));
    return false;
  }
  return invalid_type(expected);
}

Result<std::int64_t> Reader::read_integer(std::int64_t min, std::int64_t max, std::string_view expected) {
  const int c = peek();
  if (c != '-' && !is_digit(c)) return invalid_type(expected);
  const std::size_t start = pos_;
  LARKWELL_TRY(Number n, scan_number());
  // "-0" is a float to every reader of this program (only a float keeps the sign of zero).
  if (!n.integral || (n.negative && n.fits && n.magnitude == 0)) {
    pos_ = start;
    return invalid_type(expected);
  }
  auto out_of_range = [&] {
    return fail("invalid value: integer `" + std::string(n.text) + "`, expected " + std::string(expected));
  };
  if (!n.fits) return out_of_range();
  std::int64_t value;
  if (n.negative) {
    if (n.magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return out_of_range();
    value = n.magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1
                ? INT64_MIN
                : -static_cast<std::int64_t>(n.magnitude);
  } else {
    if (n.magnitude > static_cast<std::uint64_t>(INT64_MAX)) return out_of_range();
    value = static_cast<std::int64_t>(n.magnitude);
  }
  if (value < min || value > max) return out_of_range();
  return value;
}

Result<std::uint64_t> Reader::read_unsigned(std::uint64_t max, std::string_view expected) {
  const int c = peek();
  if (c != '-' && !is_digit(c)) return invalid_type(expected);
  const std::size_t start = pos_;
  LARKWELL_TRY(Number n, scan_number());
  if (!n.integral || (n.negative && n.fits && n.magnitude == 0)) {
    pos_ = start;
    return invalid_type(expected);
  }
  if (n.negative || !n.fits || n.magnitude > max) {
    return fail("invalid value: integer `" + std::string(n.text) + "`, expected " + std::string(expected));
  }
  return n.magnitude;
}

Result<bool> Reader::read_null_if_present() {
  if (peek() != 'n') return false;
  LARKWELL_TRY_STATUS(expect_literal("null"));
  return true;
}

Result<std::optional<std::string>> Reader::read_optional_string() {
  LARKWELL_TRY(bool is_null, read_null_if_present());
  if (is_null) return std::optional<std::string>();
  LARKWELL_TRY(std::string text, read_string());
  return std::optional<std::string>(std::move(text));
}

Result<json::Value> Reader::read_any(json::RepeatedMembers repeated) {
  const int c = peek();
  if (c == '{') {
    LARKWELL_TRY_STATUS(begin_object("a value"));
    json::Value object = json::Value::object();
    // The vector under the ordered map: its own emplace would search for the name every time.
    auto& members = *object.get_ptr<json::Value::object_t*>();
    std::unordered_set<std::string> names;
    for (bool first = true;;) {
      LARKWELL_TRY(std::optional<std::string> key, next_key(first));
      if (!key) break;
      const bool seen = repeated != json::RepeatedMembers::keep_all && !names.insert(*key).second;
      if (seen && repeated == json::RepeatedMembers::refuse) return fail("duplicate member `" + *key + "`");
      LARKWELL_TRY(json::Value value, read_any(repeated));
      if (seen) {
        auto earlier =
            std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == *key; });
        earlier->second = std::move(value);
      } else {
        members.emplace_back(std::move(*key), std::move(value));
      }
    }
    return object;
  }
  if (c == '[') {
    LARKWELL_TRY_STATUS(begin_array("a value"));
    json::Value array = json::Value::array();
    for (bool first = true;;) {
      LARKWELL_TRY(bool more, next_element(first));
      if (!more) break;
      LARKWELL_TRY(json::Value value, read_any(repeated));
      array.push_back(std::move(value));
    }
    return array;
  }
  if (c == '"') {
    LARKWELL_TRY(std::string text, read_string());
    return json::Value(std::move(text));
  }
  if (c == 't' || c == 'f') {
    LARKWELL_TRY(bool flag, read_bool());
    return json::Value(flag);
  }
  if (c == 'n') {
    LARKWELL_TRY_STATUS(expect_literal("null"));
    return json::Value(nullptr);
  }
  if (c == '-' || is_digit(c)) {
    LARKWELL_TRY(Number n, scan_number());
    if (n.integral && n.fits) {
      if (!n.negative) return json::Value(n.magnitude);
      // "-0" goes on to the float -0.0: only a float keeps the sign of zero.
      if (n.magnitude != 0 && n.magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        return json::Value(n.magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1
                               ? INT64_MIN
                               : -static_cast<std::int64_t>(n.magnitude));
      }
    }
    const double value = std::strtod(std::string(n.text).c_str(), nullptr);
    if (!std::isfinite(value)) return fail("number out of range");
    return json::Value(value);
  }
  if (c == -1) return fail("EOF while parsing a value");
  return fail("expected value");
}

Result<std::string_view> Reader::read_raw_value() {
  peek();
  const std::size_t start = pos_;
  LARKWELL_TRY_STATUS(skip_value());
  return input_.substr(start, pos_ - start);
}

Status Reader::skip_value() {
  const int c = peek();
  if (c == '{') {
    LARKWELL_TRY_STATUS(begin_object("a value"));
    for (bool first = true;;) {
      LARKWELL_TRY(std::optional<std::string> key, next_key(first));
      if (!key) return {};
      LARKWELL_TRY_STATUS(skip_value());
    }
  }
  if (c == '[') {
    LARKWELL_TRY_STATUS(begin_array("a value"));
    for (bool first = true;;) {
      LARKWELL_TRY(bool more, next_element(first));
      if (!more) return {};
      LARKWELL_TRY_STATUS(skip_value());
    }
  }
  if (c == '"') {
    ++pos_;
    auto text = parse_string_body();
    if (!text.ok()) return std::move(text).error();
    return {};
  }
  if (c == 't') return expect_literal("true");
  if (c == 'f') return expect_literal("false");
  if (c == 'n') return expect_literal("null");
  if (c == '-' || is_digit(c)) {
    auto number = scan_number();
    if (!number.ok()) return std::move(number).error();
    return {};
  }
  if (c == -1) return fail("EOF while parsing a value");
  return fail("expected value");
}

Status Reader::begin_array(std::string_view expected) {
  if (peek() != '[') return invalid_type(expected);
  LARKWELL_TRY_STATUS(enter());
  ++pos_;
  return {};
}

Result<bool> Reader::next_element(bool& first) {
  int c = peek();
  if (c == ']') {
    ++pos_;
    leave();
    return false;
  }
  if (c == -1) return fail("EOF while parsing a list");
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return fail("expected `,` or `]`");
  ++pos_;
  c = peek();
  if (c == ']') return fail("trailing comma");
  if (c == -1) return fail("EOF while parsing a value");
  return true;
}

Status Reader::begin_object(std::string_view expected) {
  if (peek() != '{') return invalid_type(expected);
  LARKWELL_TRY_STATUS(enter());
  ++pos_;
  return {};
}

Result<std::optional<std::string>> Reader::next_key(bool& first) {
  std::string scratch;
  LARKWELL_TRY(std::optional<std::string_view> key, next_key_view(first, scratch));
  if (!key) return std::optional<std::string>();
  return std::optional<std::string>(std::string(*key));
}

Result<std::optional<std::string_view>> Reader::next_key_view(bool& first, std::string& scratch) {
  int c = peek();
  if (c == '}') {
    ++pos_;
    leave();
    return std::optional<std::string_view>();
  }
  if (c == -1) return fail("EOF while parsing an object");
  if (!first) {
    if (c != ',') return fail("expected `,` or `}`");
    ++pos_;
    c = peek();
    if (c == '}') return fail("trailing comma");
  }
  first = false;
  if (c == -1) return fail("EOF while parsing a value");
  if (c != '"') return fail("key must be a string");
  ++pos_;
  // Members' names are plain ASCII: such a name is used where it stands. Anything else is read
  // as every string is, with its checks and failures.
  std::size_t end = pos_;
  while (end < input_.size()) {
    const auto byte = static_cast<unsigned char>(input_[end]);
    if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
    ++end;
  }
  std::string_view key;
  if (end < input_.size() && input_[end] == '"') {
    key = input_.substr(pos_, end - pos_);
    pos_ = end + 1;
  } else {
    LARKWELL_TRY(scratch, parse_string_body());
    key = scratch;
  }
  c = peek();
  if (c == -1) return fail("EOF while parsing an object");
  if (c != ':') return fail("expected `:`");
  ++pos_;
  return std::optional<std::string_view>(key);
}

Result<RecordForm> read_record(Reader& reader, const RecordShape& shape,
                               const std::function<Status(std::size_t)>& read_member) {
  RecordForm form;
  // Made only for a failure: records are read by the thousand.
  auto expected = [&] { return "struct " + std::string(shape.name); };
  const int c = reader.peek();
  if (c == '[') {
    form.array = true;
    LARKWELL_TRY_STATUS(reader.begin_array(expected()));
    for (bool first = true;;) {
      LARKWELL_TRY(bool more, reader.next_element(first));
      if (!more) break;
      if (form.count == shape.members.size()) return reader.fail("trailing characters");
      LARKWELL_TRY_STATUS(read_member(form.count));
      ++form.count;
    }
    return form;
  }
  if (c == '{') {
    // The next byte is "{", so the expected kind is never named.
    LARKWELL_TRY_STATUS(reader.begin_object(shape.name));
    std::unordered_set<std::string> skipped;  // a skipped member given twice fails like a known one
    std::string scratch;
    const std::size_t count = shape.members.size();
    std::size_t next = 0;  // members mostly come in member order: the one after the last is tried first
    for (bool first = true;;) {
      LARKWELL_TRY(std::optional<std::string_view> key, reader.next_key_view(first, scratch));
      if (!key) break;
      std::size_t index = count;
      for (std::size_t tried = 0; tried < count; ++tried) {
        const std::size_t at = (next + tried) % count;
        if (shape.members[at] == *key) {
          index = at;
          break;
        }
      }
      if (index == count) {
        if (!shape.skip_unknown) return reader.fail(json::unknown_field(*key, shape.members));
        if (!skipped.insert(std::string(*key)).second) return reader.fail(json::duplicate_field(*key));
        LARKWELL_TRY_STATUS(reader.skip_value());
        continue;
      }
      if (form.given.test(index)) return reader.fail(json::duplicate_field(shape.members[index]));
      LARKWELL_TRY_STATUS(read_member(index));
      form.given.set(index);
      next = index + 1;
    }
    return form;
  }
  return reader.invalid_type(expected());
}

Error missing_member(const Reader& reader, const RecordShape& shape, const RecordForm& form,
                     std::size_t index) {
  if (form.array) {
    const std::size_t count = shape.members.size();
    return reader.fail(json::invalid_length(index, "struct " + std::string(shape.name) + " with " +
                                                       std::to_string(count) +
                                                       (count == 1 ? " element" : " elements")));
  }
  return reader.fail(json::missing_field(shape.members[index]));
}

Status require_members(const Reader& reader, const RecordShape& shape, const RecordForm& form,
                       std::initializer_list<std::size_t> required, std::size_t array_minimum) {
  if (form.array) {
    if (form.count < array_minimum) return missing_member(reader, shape, form, form.count);
    return {};
  }
  for (std::size_t index : required) {
    if (!form.given.test(index)) return missing_member(reader, shape, form, index);
  }
  return {};
}

Result<std::size_t> read_variant(Reader& reader, std::span<const std::string_view> names,
                                 std::string_view enum_name) {
  auto lookup = [&](const std::string& name) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return reader.fail(json::unknown_variant(name, names));
  };
  const int c = reader.peek();
  if (c == '"') {
    LARKWELL_TRY(std::string name, reader.read_string());
    return lookup(name);
  }
  const std::string expected = "enum " + std::string(enum_name);
  if (c != '{') return reader.invalid_type(expected);
  LARKWELL_TRY_STATUS(reader.begin_object(expected));
  bool first = true;
  LARKWELL_TRY(std::optional<std::string> name, reader.next_key(first));
  if (!name) return reader.fail("invalid type: map, expected " + expected);
  LARKWELL_TRY(std::size_t index, lookup(*name));
  LARKWELL_TRY(bool is_null, reader.read_null_if_present());
  if (!is_null) return reader.invalid_type("unit variant");
  LARKWELL_TRY(std::optional<std::string> extra, reader.next_key(first));
  if (extra) return reader.fail("expected `}`");
  return index;
}

}  // namespace larkwell::json_in
