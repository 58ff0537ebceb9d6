#pragma once
// Reading plain kinds, enumerations and records out of a parsed tree. Every reader takes one value
// and gives the typed value or a complaint (json/complaint.h); none of them keeps state.
//
// A record is read from an object by member name or from an array by position:
//   static const json::Member<Step> members[] = {
//     {"id", json::required, [](const json::Value& v, Step& s) { return json::read_into(v, s.id); }},
//     ...
//   };
//   static const json::RecordShape<Step> shape{"TodoStep", json::UnknownMembers::skip, members};
//   json::read_record(value, shape);

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "json/complaint.h"
#include "json/value.h"

namespace larkwell::json {

// ---- Plain kinds ---------------------------------------------------------------------------------

Result<bool> read_bool(const Value& value);
Result<std::string> read_string(const Value& value);
// Integers only: a number written with a fraction or an exponent (5.0 too) is the wrong kind, an
// integer outside the width an invalid value.
Result<std::uint8_t> read_u8(const Value& value);
Result<std::uint16_t> read_u16(const Value& value);
Result<std::uint32_t> read_u32(const Value& value);
Result<std::uint64_t> read_u64(const Value& value);
Result<std::int32_t> read_i32(const Value& value);
Result<std::int64_t> read_i64(const Value& value);
// Any number; an integer becomes the nearest double.
Result<double> read_f64(const Value& value);

// null reads as none; anything else must hold the kind.
Result<std::optional<bool>> optional_bool_from_content(const Value& value);
Result<std::optional<std::uint32_t>> optional_u32_from_content(const Value& value);
Result<std::optional<double>> optional_f64_from_content(const Value& value);
Result<std::optional<std::string>> optional_string_from_content(const Value& value);

// null reads as none; any other value goes to `read`, whose failure stays a failure.
template <class Read>
auto read_optional(const Value& value, Read&& read)
    -> Result<std::optional<std::decay_t<decltype(read(value).value())>>> {
  using T = std::decay_t<decltype(read(value).value())>;
  if (value.is_null()) return std::optional<T>();
  auto result = read(value);
  if (!result.ok()) return std::move(result).error();
  return std::optional<T>(std::move(result).value());
}

// An array, each element read by `read` in order; the first failing element fails the list.
template <class Read>
auto read_sequence(const Value& value, Read&& read)
    -> Result<std::vector<std::decay_t<decltype(read(value).value())>>> {
  using T = std::decay_t<decltype(read(value).value())>;
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.size());
  for (const Value& element : value) {
    auto item = read(element);
    if (!item.ok()) return std::move(item).error();
    items.push_back(std::move(item).value());
  }
  return items;
}

// Reads into a member of the record under construction by the member type's plain reader.
Status read_into(const Value& value, bool& out);
Status read_into(const Value& value, std::string& out);
Status read_into(const Value& value, std::uint8_t& out);
Status read_into(const Value& value, std::uint16_t& out);
Status read_into(const Value& value, std::uint32_t& out);
Status read_into(const Value& value, std::uint64_t& out);
Status read_into(const Value& value, std::int32_t& out);
Status read_into(const Value& value, std::int64_t& out);
Status read_into(const Value& value, double& out);
// Optional plain members: null is none.
Status read_into(const Value& value, std::optional<std::string>& out);
Status read_into(const Value& value, std::optional<bool>& out);
Status read_into(const Value& value, std::optional<std::uint32_t>& out);
Status read_into(const Value& value, std::optional<double>& out);
Status read_into(const Value& value, std::vector<std::string>& out);

// Stores a reader's result in `out`, or passes its failure on.
template <class T, class U>
Status assign(Result<T>&& result, U& out) {
  if (!result.ok()) return std::move(result).error();
  out = std::move(result).value();
  return {};
}

// ---- Enumerations --------------------------------------------------------------------------------

template <class E>
struct EnumText {
  std::string_view text;
  E value;
};

enum class EnumPayload {
  // Command arguments: "text" or {"text": null}.
  null_only,
  // Records read back from a parsed tree: also {"text": {}}.
  null_or_empty_object,
};

namespace detail {
// Finds the name of an enumeration value given as "text" or {"text": payload}, and checks the
// payload. Gives the index into `texts`, or a complaint.
Result<std::size_t> read_enum_index(const Value& value, std::span<const std::string_view> texts,
                                    EnumPayload payload);
}  // namespace detail

// Reads an enumeration value given as its text or as a one-member object named by its text. A
// value may be listed under more than one text; the complaint lists every text in table order.
template <class E, std::size_t N>
Result<E> read_enum(const Value& value, const EnumText<E> (&table)[N],
                    EnumPayload payload = EnumPayload::null_only) {
  std::string_view texts[N];
  for (std::size_t i = 0; i < N; ++i) texts[i] = table[i].text;
  auto index = detail::read_enum_index(value, texts, payload);
  if (!index.ok()) return std::move(index).error();
  return table[*index].value;
}

// The text an enumeration value is written as: the first text the table lists for it.
template <class E, std::size_t N>
std::string_view enum_text(E value, const EnumText<E> (&table)[N]) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.text;
  }
  return table[0].text;
}

// ---- Records -------------------------------------------------------------------------------------

// What happens to a member whose name is none of the record's: skipped unseen, or refused with
// the unknown-field complaint.
enum class UnknownMembers { skip, refuse };

enum class Presence {
  // The member must be there (whether null is accepted is the member reader's business); in the
  // array form its element must be there.
  required,
  // A missing member keeps the record's default; in the array form the element is still required.
  may_be_absent,
  // May be absent in both forms: a missing member or a missing element keeps the default.
  may_be_left_off,
};
inline constexpr Presence required = Presence::required;
inline constexpr Presence may_be_absent = Presence::may_be_absent;
inline constexpr Presence may_be_left_off = Presence::may_be_left_off;

template <class R>
struct Member {
  std::string_view name;
  Presence presence;
  Status (*read)(const Value& value, R& record);
};

template <class R>
struct RecordShape {
  std::string_view name;  // "TodoDraft": expected "struct TodoDraft" and "... with N elements"
  UnknownMembers unknown;
  std::span<const Member<R>> members;  // in declaration order
};

namespace detail {
struct ShapeView {
  std::string_view name;
  UnknownMembers unknown;
  std::size_t count;
  std::string_view (*name_at)(const void* members, std::size_t i);
  Presence (*presence_at)(const void* members, std::size_t i);
  const void* members;
};
// Walks an object (members in the order the tree holds them) or an array and calls
// visit(index, value) for every member that the record knows; reports unknown, repeated, missing
// members and wrong lengths.
Status walk_record(const Value& value, const ShapeView& shape,
                   Status (*visit)(void* context, std::size_t index, const Value& value), void* context);
std::string struct_name(std::string_view name);
}  // namespace detail

// Reads a record given as an object (by member name, in the order the tree holds the members) or
// as an array (by position). Object form: an unknown member follows the record's policy, a repeated
// one is refused, each value is read as it is met, and afterwards the first missing member that may
// not be absent is reported in declaration order. Array form: a missing element that may not be
// left off is "invalid length <position>", an element past the last member "invalid length
// <count>, expected fewer elements in array". Anything else: "invalid type: <found>, expected
// struct <Name>".
template <class R>
Result<R> read_record(const Value& value, const RecordShape<R>& shape, R record = R{}) {
  struct Context {
    const RecordShape<R>* shape;
    R* record;
  } context{&shape, &record};
  detail::ShapeView view{
      shape.name,
      shape.unknown,
      shape.members.size(),
      [](const void* m, std::size_t i) { return static_cast<const Member<R>*>(m)[i].name; },
      [](const void* m, std::size_t i) { return static_cast<const Member<R>*>(m)[i].presence; },
      shape.members.data(),
  };
  auto visit = [](void* c, std::size_t index, const Value& member) -> Status {
    auto* ctx = static_cast<Context*>(c);
    return ctx->shape->members[index].read(member, *ctx->record);
  };
  auto walked = detail::walk_record(value, view, visit, &context);
  if (!walked.ok()) return std::move(walked).error();
  return record;
}

// A record member holding another record: null refused like any other wrong kind.
template <class R>
Status read_record_into(const Value& value, const RecordShape<R>& shape, R& out) {
  return assign(read_record(value, shape), out);
}

}  // namespace larkwell::json
