#pragma once
// Typed reads of one result row, by position or by column name. A value of another storage class,
// a NULL where text is required or a missing column is a database-layer failure whose text names
// the column; store operations report it as the storage failure message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sqlite/connection.h"

namespace larkwell {

class Row {
 public:
  explicit Row(const sqlite::Statement& statement) : statement_(statement) {}

  // Position of the first column called `name`, or none when the row has no such column.
  std::optional<int> find(std::string_view name) const;
  Result<int> index_of(std::string_view name) const;

  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  Result<std::int64_t> integer(int column) const;
  Result<bool> flag(int column) const;  // an INTEGER, true when not 0

  Result<std::string> text(std::string_view name) const;
  Result<std::optional<std::string>> optional_text(std::string_view name) const;
  Result<std::int64_t> integer(std::string_view name) const;
  Result<bool> flag(std::string_view name) const;

  // The failure for a column whose text did not convert: the column and the reader's own words.
  Error conversion_error(int column, std::string_view cause) const;

  const sqlite::Statement& statement() const { return statement_; }

 private:
  Error type_error(int column, std::string_view expected) const;

  const sqlite::Statement& statement_;
};

}  // namespace larkwell
