#pragma once
// The named layout: files carry safe forms of their original names, and the hidden index database
// ".larkwell-attachments.sqlite" in the attachment folder maps each id to its file, name and size.
// The index is trusted only whole (every operation reads and checks every row), is never created
// here, and nothing is overwritten or deleted on a doubt. Each operation opens and closes its own
// connection.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "attachments/files.h"
#include "base/result.h"
#include "sqlite/connection.h"

namespace larkwell {

inline constexpr std::string_view kAttachmentIndexFile = ".larkwell-attachments.sqlite";
inline constexpr std::string_view kIndexFailurePrefix = "附件索引操作失败，文件已保留：";
inline constexpr std::string_view kAttachmentIndexSchema =
    "CREATE TABLE layout(token TEXT NOT NULL, committed INTEGER NOT NULL CHECK(committed IN (0,1))); "
    "CREATE TABLE files(id TEXT PRIMARY KEY, file TEXT NOT NULL UNIQUE, name TEXT NOT NULL, size "
    "INTEGER NOT NULL, ready INTEGER NOT NULL CHECK(ready IN (0,1)), legacy TEXT); PRAGMA "
    "user_version=1;";

struct AttachmentIndexRow {
  std::string id;
  std::string file;
  std::string name;
  std::uint64_t size = 0;
  bool ready = false;
  std::optional<std::string> legacy;
};

Error index_failure(std::string_view cause);

// Statements on the index; a failure is the index failure with SQLite's text.
Status index_exec(sqlite::Connection& db, std::string_view sql);
// One statement with its arguments, run on its own.
template <class... Args>
Status index_run(sqlite::Connection& db, std::string_view sql, const Args&... args) {
  auto stmt = db.prepare(sql);
  if (!stmt) return index_failure(stmt.message());
  if (auto b = stmt->bind_all(args...); !b) return index_failure(b.message());
  if (auto r = stmt->run(); !r) return index_failure(r.message());
  return {};
}

Result<sqlite::Connection> open_attachment_index(const AttachmentRoot& root);
Result<std::vector<AttachmentIndexRow>> load_attachment_index_rows(sqlite::Connection& index);
bool is_reserved_attachment_name(std::string_view file_name);

Result<std::string> add_indexed_attachment(const AttachmentRoot& root, std::string_view bytes,
                                           std::string_view original_name, std::string_view id);
Result<std::string> add_new_indexed_attachment(const AttachmentRoot& root, std::string_view bytes,
                                               std::string_view original_name);
Status recover_unfinished_attachments(const AttachmentRoot& root);

Result<std::vector<AttachmentFileEntry>> list_indexed_attachments(const AttachmentRoot& root);
Result<std::vector<AttachmentFileEntry>> list_named_layout_files(const AttachmentRoot& root);
Result<AttachmentNames> load_indexed_attachment_names(const AttachmentRoot& root);
Result<std::filesystem::path> resolve_indexed_attachment(const AttachmentRoot& root,
                                                         std::string_view id);
Result<std::string> read_indexed_attachment_bytes(const AttachmentRoot& root,
                                                  std::string_view file_name);
Status verify_same_attachment_content(const AttachmentRoot& root, std::string_view first,
                                      std::string_view second);
// A file exists under its final name either complete or not at all, and never replaces another.
Status write_attachment_file_via_tmp(const std::filesystem::path& folder, std::string_view file_name,
                                     std::string_view bytes);
Result<std::set<std::string>> collect_taken_names(const std::filesystem::path& folder);

// Whether an entry of that name exists in the folder (without following a link).
Result<bool> attachment_entry_exists(const AttachmentRoot& root, std::string_view name);
// Deletes a checked file of the folder.
Status delete_attachment_file(const AttachmentRoot& root, std::string_view name);

}  // namespace larkwell
