#include "json/read.h"

namespace larkwell::json {
namespace {

// Integers of a width: unsigned and signed trees are compared with the bounds, floats are the
// wrong kind whatever their value.
template <class T>
Result<T> read_integer(const Value& value, std::string_view expected) {
  if (value.is_number_unsigned()) {
    std::uint64_t n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return fail(invalid_value(value, expected));
    }
    return static_cast<T>(n);
  }
  if (value.is_number_integer()) {
    std::int64_t n = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) {
        return fail(invalid_value(value, expected));
      }
    } else {
      if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) {
        return fail(invalid_value(value, expected));
      }
    }
    return static_cast<T>(n);
  }
  return fail(invalid_type(value, expected));
}

}  // namespace

Result<bool> read_bool(const Value& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::string> read_string(const Value& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::uint8_t> read_u8(const Value& value) { return read_integer<std::uint8_t>(value, "u8"); }
Result<std::uint16_t> read_u16(const Value& value) { return read_integer<std::uint16_t>(value, "u16"); }
Result<std::uint32_t> read_u32(const Value& value) { return read_integer<std::uint32_t>(value, "u32"); }
Result<std::uint64_t> read_u64(const Value& value) { return read_integer<std::uint64_t>(value, "u64"); }
Result<std::int32_t> read_i32(const Value& value) { return read_integer<std::int32_t>(value, "i32"); }
Result<std::int64_t> read_i64(const Value& value) { return read_integer<std::int64_t>(value, "i64"); }

Result<double> read_f64(const Value& value) {
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  if (value.is_number_float()) return value.get<double>();
  return fail(invalid_type(value, "f64"));
}

Result<std::optional<bool>> optional_bool_from_content(const Value& value) {
  return read_optional(value, read_bool);
}
Result<std::optional<std::uint32_t>> optional_u32_from_content(const Value& value) {
  return read_optional(value, read_u32);
}
Result<std::optional<double>> optional_f64_from_content(const Value& value) {
  return read_optional(value, read_f64);
}
Result<std::optional<std::string>> optional_string_from_content(const Value& value) {
  return read_optional(value, read_string);
}

Status read_into(const Value& value, bool& out) { return assign(read_bool(value), out); }
Status read_into(const Value& value, std::string& out) { return assign(read_string(value), out); }
Status read_into(const Value& value, std::uint8_t& out) { return assign(read_u8(value), out); }
Status read_into(const Value& value, std::uint16_t& out) { return assign(read_u16(value), out); }
Status read_into(const Value& value, std::uint32_t& out) { return assign(read_u32(value), out); }
Status read_into(const Value& value, std::uint64_t& out) { return assign(read_u64(value), out); }
Status read_into(const Value& value, std::int32_t& out) { return assign(read_i32(value), out); }
Status read_into(const Value& value, std::int64_t& out) { return assign(read_i64(value), out); }
Status read_into(const Value& value, double& out) { return assign(read_f64(value), out); }
Status read_into(const Value& value, std::optional<std::string>& out) {
  return assign(optional_string_from_content(value), out);
}
Status read_into(const Value& value, std::optional<bool>& out) {
  return assign(optional_bool_from_content(value), out);
}
Status read_into(const Value& value, std::optional<std::uint32_t>& out) {
  return assign(optional_u32_from_content(value), out);
}
Status read_into(const Value& value, std::optional<double>& out) {
  return assign(optional_f64_from_content(value), out);
}
Status read_into(const Value& value, std::vector<std::string>& out) {
  return assign(read_sequence(value, read_string), out);
}

namespace detail {

Result<std::size_t> read_enum_index(const Value& value, std::span<const std::string_view> texts,
                                    EnumPayload payload) {
  const std::string* name = nullptr;
  const Value* content = nullptr;
  if (value.is_string()) {
    name = &value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    if (value.size() != 1) return fail(invalid_value(value, "map with a single key"));
    auto member = value.items().begin();
    name = &member.key();
    content = &member.value();
  } else {
    return fail(invalid_type(value, "string or map"));
  }
  std::size_t index = texts.size();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == *name) {
      index = i;
      break;
    }
  }
  if (index == texts.size()) return fail(unknown_variant(*name, texts));
  if (content && !content->is_null()) {
    bool empty_object = content->is_object() && content->empty();
    if (!(empty_object && payload == EnumPayload::null_or_empty_object)) {
      return fail(invalid_type(*content, "unit"));
    }
  }
  return index;
}

std::string struct_name(std::string_view name) { return "struct " + std::string(name); }

Status walk_record(const Value& value, const ShapeView& shape,
                   Status (*visit)(void* context, std::size_t index, const Value& value), void* context) {
  // The complaints' texts are made only for a complaint: a record is read on every command.
  if (value.is_array()) {
    const std::size_t count = value.size();
    for (std::size_t i = 0; i < shape.count; ++i) {
      if (i < count) {
        LARKWELL_TRY_STATUS(visit(context, i, value[i]));
      } else if (shape.presence_at(shape.members, i) != Presence::may_be_left_off) {
        return fail(invalid_length(i, struct_name(shape.name) + " with " + std::to_string(shape.count) +
                                          (shape.count == 1 ? " element" : " elements")));
      }
    }
    if (count > shape.count) return fail(invalid_length(count, "fewer elements in array"));
    return {};
  }
  if (!value.is_object()) return fail(invalid_type(value, struct_name(shape.name)));

  std::vector<bool> seen(shape.count, false);
  for (const auto& member : value.items()) {
    const std::string& key = member.key();
    std::size_t index = shape.count;
    for (std::size_t i = 0; i < shape.count; ++i) {
      if (shape.name_at(shape.members, i) == key) {
        index = i;
        break;
      }
    }
    if (index == shape.count) {
      if (shape.unknown == UnknownMembers::refuse) {
        std::vector<std::string_view> names(shape.count);
        for (std::size_t i = 0; i < shape.count; ++i) names[i] = shape.name_at(shape.members, i);
        return fail(unknown_field(key, names));
      }
      // Skipped however often it comes: a tree with repeats is kept only for readers that judge
      // them themselves (the selection worker's lines skip an unknown member whatever it holds).
      continue;
    }
    if (seen[index]) return fail(duplicate_field(key));
    seen[index] = true;
    LARKWELL_TRY_STATUS(visit(context, index, member.value()));
  }
  for (std::size_t i = 0; i < shape.count; ++i) {
    if (!seen[i] && shape.presence_at(shape.members, i) == Presence::required) {
      return fail(missing_field(shape.name_at(shape.members, i)));
    }
  }
  return {};
}

}  // namespace detail
}  // namespace larkwell::json
