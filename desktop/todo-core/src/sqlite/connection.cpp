#include "sqlite/connection.h"

#include <utility>

#include "base/time.h"

namespace larkwell::sqlite {

namespace {

// instant_us(text): the microseconds since 1970 of an RFC 3339 stamp, NULL for anything else, so
// that queries order and compare stamps written with different offsets by their instants.
void instant_us(sqlite3_context* context, int, sqlite3_value** values) {
  if (sqlite3_value_type(values[0]) != SQLITE_TEXT) return sqlite3_result_null(context);
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  const std::optional<TimePoint> instant =
      parse_rfc3339(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(values[0]))));
  if (!instant) return sqlite3_result_null(context);
  sqlite3_result_int64(context, instant->time_since_epoch().count());
}

// utc_stamp(text): an RFC 3339 stamp of whole milliseconds in the form this program writes its own
// (UTC, three fraction digits, "Z"), so that its text order is its time order; anything else (not
// RFC 3339, or finer than a millisecond) as it is.
void utc_stamp(sqlite3_context* context, int, sqlite3_value** values) {
  if (sqlite3_value_type(values[0]) != SQLITE_TEXT) return sqlite3_result_value(context, values[0]);
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  const std::string_view given(text, static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
  const std::optional<TimePoint> instant = parse_rfc3339(given);
  if (!instant || std::chrono::floor<std::chrono::milliseconds>(*instant) != *instant)
    return sqlite3_result_value(context, values[0]);
  const std::string stamp = format_utc_timestamp(*instant);
  sqlite3_result_text(context, stamp.data(), static_cast<int>(stamp.size()), SQLITE_TRANSIENT);
}

Error sqlite_error(sqlite3* db) { return fail(db ? sqlite3_errmsg(db) : "out of memory"); }

Error code_error(sqlite3* db, int code) {
  // sqlite3_errmsg can lag behind the code for misuse; fall back to the code's own text.
  if (db && sqlite3_errcode(db) == code) return sqlite_error(db);
  return fail(sqlite3_errstr(code));
}

}  // namespace

// --- Statement ---

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), owned_(other.owned_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    owned_ = other.owned_;
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (!stmt_) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  stmt_ = nullptr;
}

Error Statement::error() const { return sqlite_error(sqlite3_db_handle(stmt_)); }

Status Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return error();
  return {};
}

Status Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return error();
  return {};
}

Status Statement::bind(int index, std::nullopt_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return error();
  return {};
}

Status Statement::bind(int index, const std::optional<std::string>& text) {
  if (!text) return bind(index, std::nullopt);
  return bind(index, std::string_view(*text));
}

Status Statement::bind_kept(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
    return error();
  return {};
}

Status Statement::bind_kept(int index, const std::optional<std::string>& text) {
  if (!text) return bind(index, std::nullopt);
  return bind_kept(index, std::string_view(*text));
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error e = code_error(sqlite3_db_handle(stmt_), rc);
  sqlite3_reset(stmt_);
  return e;
}

Status Statement::run() {
  for (;;) {
    LARKWELL_TRY(bool row, step());
    if (!row) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }
std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_text(column);
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

// --- Connection ---

Result<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error e = code_error(db, rc);
    sqlite3_close_v2(db);
    return e;
  }
  sqlite3_extended_result_codes(db, 0);
  rc = sqlite3_create_function_v2(db, "instant_us", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                  nullptr, instant_us, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "utc_stamp", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, utc_stamp, nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    Error e = code_error(db, rc);
    sqlite3_close_v2(db);
    return e;
  }
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {
  other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
    watcher_ = nullptr;  // it watched the connection this one was
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::finalize_cache() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
}

void Connection::close() {
  if (!db_) return;
  finalize_cache();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

Status Connection::execute(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string owned = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return fail(owned);
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return code_error(db_, rc);
  if (!stmt) return fail("empty statement");
  return Statement(stmt, true);
}

Result<Statement> Connection::cached(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &stmt, nullptr);
    if (rc != SQLITE_OK) return code_error(db_, rc);
    if (!stmt) return fail("empty statement");
    it = cache_.emplace(std::string(sql), stmt).first;
  }
  return Statement(it->second, false);
}

Result<std::int64_t> Connection::query_int64(std::string_view sql) {
  LARKWELL_TRY(Statement stmt, prepare(sql));
  LARKWELL_TRY(bool row, stmt.step());
  if (!row) return fail("query returned no rows");
  return stmt.column_int64(0);
}

Result<std::optional<std::string>> Connection::query_optional_text(std::string_view sql) {
  LARKWELL_TRY(Statement stmt, prepare(sql));
  LARKWELL_TRY(bool row, stmt.step());
  if (!row) return std::optional<std::string>();
  return stmt.column_optional_text(0);
}

Result<std::int64_t> Connection::user_version() { return query_int64("PRAGMA user_version"); }

Status Connection::set_user_version(std::int64_t version) {
  return execute("PRAGMA user_version=" + std::to_string(version));
}

Result<bool> Connection::has_column(const std::string& table, const std::string& column) {
  if (!db_) return fail("out of memory");
  const int rc = sqlite3_table_column_metadata(db_, "main", table.c_str(), column.c_str(), nullptr, nullptr,
                                               nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return true;
  // SQLITE_ERROR is SQLite's answer for a table or column that is not there.
  if (rc == SQLITE_ERROR) return false;
  return sqlite_error(db_);
}

bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

void Connection::rollback_if_open() {
  if (in_transaction()) (void)execute("ROLLBACK");  // the caller already has the failure to report
}

std::string Connection::main_file_name() const {
  const char* name = sqlite3_db_filename(db_, "main");
  return name ? name : "";
}

Status Connection::set_busy_timeout_ms(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

std::string Connection::last_error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }

std::int64_t Connection::total_changes() const { return db_ ? sqlite3_total_changes64(db_) : 0; }

Status online_backup(Connection& source, const std::string& target_path, int target_flags,
                     int pages_per_step) {
  LARKWELL_TRY(Connection target, Connection::open(target_path, target_flags));
  sqlite3_backup* backup = sqlite3_backup_init(target.raw(), "main", source.raw(), "main");
  if (!backup) return fail(target.last_error());
  int rc;
  do {
    rc = sqlite3_backup_step(backup, pages_per_step);
  } while (rc == SQLITE_OK);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return code_error(target.raw(), rc);
  return {};
}

}  // namespace larkwell::sqlite
