#pragma once
// Task databases of every schema version from 0 to 17, built from SQL for the upgrade tests.
//
// Each version's layout is written out here on its own, as databases of that version looked when
// that version was current (tables, columns, indexes, user_version, WAL mode), so the upgrade code
// is tested against independent fixtures rather than against itself. Version 0 is an empty
// database; version 17 is a version-16 layout that claims a newer version.

#include <string>

namespace larkwell::test {

// The id of the one task of every fixture.
inline constexpr const char* kFixtureTaskId = "5d6c1f0e-8a2b-4c3d-9e4f-a1b2c3d4e5f6";

// Creates the database `path` (which must not exist) at `version` (0 to 17) with one live pending
// task kFixtureTaskId whose columns are those that version has.
void create_fixture_database(const std::string& path, int version);

// The SQL script that creates the layout of `version`, without rows.
std::string fixture_schema_sql(int version);

// A database of another program: user_version 0 and one table of its own.
void create_foreign_database(const std::string& path);

// Runs SQL statements on the database `path` (fails the test on error).
void run_sql(const std::string& path, const std::string& sql);

// The first column of the first row of `sql` as text ("" when NULL or no row).
std::string query_text(const std::string& path, const std::string& sql);

}  // namespace larkwell::test
