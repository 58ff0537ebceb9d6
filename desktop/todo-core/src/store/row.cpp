#include "store/row.h"

namespace larkwell {

namespace {

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "null";
  }
}

}  // namespace

std::optional<int> Row::find(std::string_view name) const {
  int count = statement_.column_count();
  for (int i = 0; i < count; ++i) {
    // Compared in place: a copy of every name would cost an allocation per column and row.
    const char* column = sqlite3_column_name(statement_.raw(), i);
    if (column && name == column) return i;
  }
  return std::nullopt;
}

Result<int> Row::index_of(std::string_view name) const {
  if (auto index = find(name)) return *index;
  return fail("invalid column name: " + std::string(name));
}

Error Row::type_error(int column, std::string_view expected) const {
  return fail("invalid column type " + std::string(storage_class_name(statement_.column_type(column))) +
              " at index " + std::to_string(column) + ", name " + statement_.column_name(column) +
              " (expected " + std::string(expected) + ")");
}

Error Row::conversion_error(int column, std::string_view cause) const {
  return fail("conversion failed for column " + std::to_string(column) + " (" +
              statement_.column_name(column) + "): " + std::string(cause));
}

Result<std::string> Row::text(int column) const {
  if (column < 0 || column >= statement_.column_count())
    return fail("invalid column index: " + std::to_string(column));
  if (statement_.column_type(column) != SQLITE_TEXT) return type_error(column, "text");
  return statement_.column_text(column);
}

Result<std::optional<std::string>> Row::optional_text(int column) const {
  if (column < 0 || column >= statement_.column_count())
    return fail("invalid column index: " + std::to_string(column));
  int type = statement_.column_type(column);
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_TEXT) return type_error(column, "text or null");
  return std::optional<std::string>(statement_.column_text(column));
}

Result<std::int64_t> Row::integer(int column) const {
  if (column < 0 || column >= statement_.column_count())
    return fail("invalid column index: " + std::to_string(column));
  if (statement_.column_type(column) != SQLITE_INTEGER) return type_error(column, "integer");
  return statement_.column_int64(column);
}

Result<bool> Row::flag(int column) const {
  LARKWELL_TRY(std::int64_t value, integer(column));
  return value != 0;
}

Result<std::string> Row::text(std::string_view name) const {
  LARKWELL_TRY(int column, index_of(name));
  return text(column);
}

Result<std::optional<std::string>> Row::optional_text(std::string_view name) const {
  LARKWELL_TRY(int column, index_of(name));
  return optional_text(column);
}

Result<std::int64_t> Row::integer(std::string_view name) const {
  LARKWELL_TRY(int column, index_of(name));
  return integer(column);
}

Result<bool> Row::flag(std::string_view name) const {
  LARKWELL_TRY(int column, index_of(name));
  return flag(column);
}

}  // namespace larkwell
