#pragma once
// The named layout: files carry safe forms of their original names, and the hidden index database
// ".larkwell-attachments.sqlite" in the attachment folder maps each id to its file, name and size.
// The index is trusted only whole (every operation reads and checks every row), is never created
// here, and nothing is overwritten or deleted on a doubt. Each operation opens and closes its own
// connection.

#include <cstdint>
#include <filesystem>
#include <functional>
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
inline constexpr ErrorKind kAttachmentIndexFailure{"attachment_index"};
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

// kIndexFailurePrefix and the cause, of the kind kAttachmentIndexFailure.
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

// One file of a batch: the id it gets, its original name and the size its bytes will have.
struct IndexedAttachmentToAdd {
  std::string id;
  std::string original_name;
  std::uint64_t size = 0;
};
// The bytes of the batch's i-th file, read when its turn comes, so that one file at a time is held.
using AttachmentBytesSource = std::function<Result<std::string>(std::size_t)>;
// Where the batch's i-th file already lies whole and stays unchanged (a staged copy), if anywhere.
// On the attachment folder's file system it then gets its name there through a second link, not a
// copy of its bytes; elsewhere, or where no link can be made, its bytes come from the bytes source.
using AttachmentFileSource = std::function<std::optional<std::filesystem::path>(std::size_t)>;
// Adds the files in order with two index commits for the whole batch (every row unfinished, then
// the written ones ready) instead of two per file, and one flush of the folder. A failure stops
// at the failing file: the files before it stay added, it and the rest leave no row and no file.
// Returns the ids in order. `before_naming`, when given, runs once before the first file gets its
// name: until then the written files lie under temporary names, which a start after a crash
// removes; its failure fails the batch as if no file had been written (none is named, every row
// goes), so that a caller may write the files while something they depend on is still made.
Result<std::vector<std::string>> add_indexed_attachments(const AttachmentRoot& root,
                                                         const std::vector<IndexedAttachmentToAdd>& files,
                                                         const AttachmentBytesSource& bytes_of,
                                                         const std::function<Status()>& before_naming = {},
                                                         const AttachmentFileSource& file_of = {});
Status recover_unfinished_attachments(const AttachmentRoot& root);

Result<std::vector<AttachmentFileEntry>> list_indexed_attachments(const AttachmentRoot& root);
Result<std::vector<AttachmentFileEntry>> list_named_layout_files(const AttachmentRoot& root);
Result<AttachmentNames> load_indexed_attachment_names(const AttachmentRoot& root);
Result<std::filesystem::path> resolve_indexed_attachment(const AttachmentRoot& root, std::string_view id);
Result<std::string> read_indexed_attachment_bytes(const AttachmentRoot& root, std::string_view file_name);
Status verify_same_attachment_content(const AttachmentRoot& root, std::string_view first,
                                      std::string_view second);
// A file exists under its final name either complete or not at all, and never replaces another.
// Without `sync_folder` the caller flushes the folder itself before relying on the new entry.
Status write_attachment_file_via_tmp(const std::filesystem::path& folder, std::string_view file_name,
                                     std::string_view bytes, bool sync_folder = true);
Result<std::set<std::string>> collect_taken_names(const std::filesystem::path& folder);

// Whether an entry of that name exists in the folder (without following a link).
Result<bool> attachment_entry_exists(const AttachmentRoot& root, std::string_view name);
// Deletes a checked file of the folder.
Status delete_attachment_file(const AttachmentRoot& root, std::string_view name);

}  // namespace larkwell
