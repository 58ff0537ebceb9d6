#pragma once
// The strict pull reader, the one JSON tokenizer of the program: the record readers read one value
// at a time straight from the input with no tree in between, and the strict tree reader
// (json/reader.h) builds its trees with it. Failures name what is wrong and end with
// " at line L column C". Member names match byte for byte; readers refuse a member given twice,
// and whether a member the record does not have is skipped or refused is the record's choice.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace larkwell::json {

// Nesting of arrays and objects deeper than this fails ("recursion limit exceeded").
inline constexpr std::size_t max_depth = 128;

// What a tree does with an object member whose name it already holds.
enum class RepeatedMembers {
  refuse,     // fails with "duplicate member `name`"
  keep_all,   // keeps every member in document order, for readers that judge repeats themselves
  keep_last,  // the later value replaces the earlier one in its place
};

}  // namespace larkwell::json

namespace larkwell::json_in {

class Reader {
 public:
  explicit Reader(std::string_view input) : input_(input) {}

  // A failure at the current position.
  Error fail(std::string_view description) const;

  // Bytes of the input not read yet.
  std::size_t remaining() const { return input_.size() - pos_; }

  // Skips space, tab, line feed and carriage return; answers the next byte, or -1 at the end.
  int peek();
  // After the document's one value: only white space may follow.
  Status finish();

  // Value readers; each stands before a value and leaves the reader behind it.
  Result<std::string> read_string(std::string_view expected = "a string");
  Result<bool> read_bool(std::string_view expected = "a boolean");
  // An integer written without fraction or exponent within [min, max]; `expected` names the kind
  // ("i64", "u16", ...) in the failure.
  // "-0" is refused like any number that is not written as a plain integer.
  Result<std::int64_t> read_integer(std::int64_t min, std::int64_t max, std::string_view expected);
  // The same for unsigned widths up to 64 bits: an integer within [0, max].
  Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected);
  // true and the literal consumed when the value is null.
  Result<bool> read_null_if_present();
  Result<std::optional<std::string>> read_optional_string();
  // Any value as a tree: object members in the order given, integers written without fraction or
  // exponent as integers (unsigned when not negative, signed when negative), "-0" and integers
  // beyond 64 bits as floats; a number beyond the double range fails.
  Result<json::Value> read_any(json::RepeatedMembers repeated = json::RepeatedMembers::keep_last);
  // Any well-formed value, discarded.
  Status skip_value();
  // Any well-formed value, stepped over: its text as given (white space before it left out).
  Result<std::string_view> read_raw_value();

  // Arrays. begin_array consumes "[" (`expected` names what was wanted otherwise); next_element
  // answers whether another element follows and fails on a comma directly before "]". `first` is
  // the caller's per-array flag, true before the first call.
  Status begin_array(std::string_view expected);
  Result<bool> next_element(bool& first);
  // Objects: begin_object consumes "{"; next_key answers the next member's name (its escapes
  // decoded) with the reader before its value, or nothing after "}".
  Status begin_object(std::string_view expected);
  Result<std::optional<std::string>> next_key(bool& first);
  // next_key without a copy: the name as it stands in the input when it has no escapes and no byte
  // above ASCII, else decoded into `scratch`; valid until the next read.
  Result<std::optional<std::string_view>> next_key_view(bool& first, std::string& scratch);

  // Describes the value ahead for an invalid-type failure ("null", "integer `1`", "map", ...)
  // without consuming it.
  std::string describe_next();
  Error invalid_type(std::string_view expected);

 private:
  Status enter();
  void leave() { --depth_; }
  Result<std::string> parse_string_body();
  struct Number {
    std::string_view text;
    bool integral = false;
    bool negative = false;
    bool fits = false;  // the magnitude fits 64 bits
    std::uint64_t magnitude = 0;
  };
  Result<Number> scan_number();
  Status expect_literal(std::string_view literal);

  std::string_view input_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
};

// A record's shape: its name for failures ("struct TodoStep") and its member names in member order.
struct RecordShape {
  std::string_view name;  // e.g. "TodoStep"
  std::span<const std::string_view> members;
  bool skip_unknown = false;  // skip members the record does not have, else refuse them
};

// What read_record saw: which members were given (object form) or how many elements (array form).
struct RecordForm {
  bool array = false;
  std::size_t count = 0;  // array form: elements read
  std::bitset<64> given;  // object form: members given

  bool has(std::size_t index) const { return array ? index < count : given.test(index); }
};

// Reads the object or the array form of a record, calling read_member(index) to read each member's
// value. The caller then settles what was not given, in member order, with settle().
Result<RecordForm> read_record(Reader& reader, const RecordShape& shape,
                               const std::function<Status(std::size_t)>& read_member);

// The failure for a required member that was not given: missing field in the object form, invalid
// length with the member's position in the array form.
Error missing_member(const Reader& reader, const RecordShape& shape, const RecordForm& form,
                     std::size_t index);

// Settles presence after read_record, for records that follow the common rule: in the object form
// the members at `required` (in declaration order) must have been given; in the array form every
// element up to `array_minimum` must be there (the members after it may be left off the end).
Status require_members(const Reader& reader, const RecordShape& shape, const RecordForm& form,
                       std::initializer_list<std::size_t> required, std::size_t array_minimum);
inline Status require_members(const Reader& reader, const RecordShape& shape, const RecordForm& form,
                              std::initializer_list<std::size_t> required) {
  return require_members(reader, shape, form, required, shape.members.size());
}

// Reads an enumeration: a string naming a variant, or an object with one member named after the
// variant whose value is null. Answers the variant's position in `names`.
Result<std::size_t> read_variant(Reader& reader, std::span<const std::string_view> names,
                                 std::string_view enum_name);

// Reads a whole text (a column or a preference) with `read`: one value, then only white space.
template <class T, class F>
Result<T> read_whole(std::string_view text, F&& read) {
  Reader reader(text);
  Result<T> value = read(reader);
  if (!value.ok()) return value;
  Status end = reader.finish();
  if (!end.ok()) return std::move(end).error();
  return value;
}

// Reads a JSON array whose elements are read by `read_element`; `expected_items`, a guess of
// their number, sizes the list at once.
template <class T, class F>
Result<std::vector<T>> read_list(Reader& reader, F&& read_element, std::string_view expected = "a sequence",
                                 std::size_t expected_items = 0) {
  std::vector<T> items;
  items.reserve(expected_items);
  LARKWELL_TRY_STATUS(reader.begin_array(expected));
  for (bool first = true;;) {
    LARKWELL_TRY(bool more, reader.next_element(first));
    if (!more) break;
    LARKWELL_TRY(T item, read_element(reader));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace larkwell::json_in
