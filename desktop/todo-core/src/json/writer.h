#pragma once
// Compact JSON writing: members in the order they are written, no white space, only the quotation
// mark, the backslash and control characters escaped (everything else as UTF-8), and floats in the
// shortest form that reads back as the same double, always with a fraction or an exponent.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace larkwell::json {

// Appends `text` as a JSON string. Bytes that are not valid UTF-8 are written as U+FFFD, so the
// output is always valid JSON.
void append_string(std::string& out, std::string_view text);
// Appends `text` as a JSON string when it is valid UTF-8; false, with nothing appended, when not.
bool append_valid_string(std::string& out, std::string_view text);
// Appends a float: "4.0", "5.333333333333333", "1e21", "1.5e-7"; null for a NaN or an infinity.
void append_float(std::string& out, double value);
// Appends a finite float with the same digits, always positionally: "100000000000000000000.0",
// "0.0000001".
void append_positional_float(std::string& out, double value);
// Appends any tree compactly, members in the order the tree holds them.
void append_value(std::string& out, const Value& value);
void append_value(std::string& out, const SortedValue& value);

std::string to_text(const Value& value);
std::string to_text(const SortedValue& value);

// Pretty-printed: every member and element on a line of its own, indented by two spaces per level,
// a member as "name": value; an empty array or object as [] or {}; the scalars as above.
std::string to_pretty_text(const Value& value);

// Streams one JSON text. Separators are placed by the writer; the caller names members with key()
// before each value inside an object.
class Writer {
 public:
  // Writes a text of its own (text(), take()).
  Writer() : out_(&own_) {}
  // Appends to `into`, for the writers whose callers hand them the buffer.
  explicit Writer(std::string& into) : out_(&into) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& null();
  Writer& value(bool b);
  Writer& value(std::string_view text);
  Writer& value(const char* text) { return value(std::string_view(text)); }
  Writer& value(const std::string& text) { return value(std::string_view(text)); }
  // An optional text: the string, or null when there is none.
  Writer& value(const std::optional<std::string>& text) { return text ? value(*text) : null(); }
  template <std::integral I>
  requires(!std::same_as<I, bool>) Writer& value(I number) {
    if constexpr (std::is_signed_v<I>)
      return signed_value(static_cast<std::int64_t>(number));
    else
      return unsigned_value(static_cast<std::uint64_t>(number));
  }
  Writer& value(double number);
  Writer& value(const Value& tree);
  Writer& value(const SortedValue& tree);
  // One value appended whole by `write(args..., buffer)`, a writer that takes the buffer.
  template <class Write, class... Args>
  Writer& value_by(Write&& write, Args&&... args) {
    before_value();
    std::forward<Write>(write)(std::forward<Args>(args)..., *out_);
    return *this;
  }

  const std::string& text() const { return *out_; }
  std::string take() { return std::move(*out_); }

 private:
  Writer& signed_value(std::int64_t number);
  Writer& unsigned_value(std::uint64_t number);
  void before_value();

  std::string own_;
  std::string* out_;
  // One entry per open container: whether it already holds an element.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

}  // namespace larkwell::json
