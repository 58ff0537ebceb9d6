#include "attachments/layout_migration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "attachments/attachment_id.h"
#include "attachments/named.h"
#include "attachments/names.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/text.h"

namespace larkwell {

namespace {

namespace fs = std::filesystem;
using sqlite::Connection;

struct Planned {
  std::string id, file, name;
  std::int64_t size;
  int ready;
  std::optional<std::string> legacy;
};

Result<std::vector<Planned>> plan_rows(const AttachmentRoot& root) {
  LARKWELL_TRY(auto listing, list_attachment_files(root));
  LARKWELL_TRY(AttachmentNames names, read_attachment_names_file(root));
  std::map<std::string, fs::path> files;
  for (auto& e : listing) files.emplace(e.name, e.path);
  std::set<std::string> ids;
  for (const auto& [id, path] : files) ids.insert(id);
  for (const auto& [id, meta] : names) ids.insert(id);
  LARKWELL_TRY(std::set<std::string> taken, collect_taken_names(root.folder));

  std::map<std::string, std::string> proposed;
  std::set<std::string> preferred;
  for (const auto& id : ids) {
    auto it = names.find(id);
    std::string name = sanitize_attachment_file_name(it != names.end() ? it->second.name : id, id);
    preferred.insert(to_lowercase(name));
    proposed.emplace(id, std::move(name));
  }

  std::vector<Planned> rows;
  for (const auto& id : ids) {
    std::string name = proposed[id];
    if (is_reserved_attachment_name(name)) name = "_" + name;
    const bool has_file = files.count(id) > 0;
    std::string stored =
        (name == id && has_file) ? id : make_unique_attachment_name(name, id, taken, preferred);
    auto meta = names.find(id);
    std::string original = meta != names.end() ? meta->second.name : id;
    LARKWELL_TRY_STATUS(check_attachment_name_matches_id(id, original));
    std::uint64_t size = 0;
    if (has_file) {
      struct stat st {};
      if (::stat(files[id].c_str(), &st) != 0) return index_failure(os_error_text(errno));
      size = static_cast<std::uint64_t>(st.st_size);
    } else {
      size = meta->second.size;
    }
    if (size == 0 || size > kMaxAttachmentBytes) return fail("旧附件为空或超过64MB，升级已停止");
    int ready = (stored == id || !has_file) ? 1 : 0;
    std::optional<std::string> legacy = has_file ? std::optional<std::string>(id) : std::nullopt;
    rows.push_back({id, stored, original, static_cast<std::int64_t>(size), ready, legacy});
  }
  return rows;
}

}  // namespace

Status build_attachment_index(const AttachmentRoot& root, std::string_view token) {
  LARKWELL_TRY(auto rows, plan_rows(root));
  auto dir = open_file(root.folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!dir) return index_failure(dir.message());
  auto created = create_temp_file_at(dir->get(), ".tmp");
  if (!created) return index_failure(created.message());
  created->fd.reset();  // SQLite opens the file by its name
  const std::string temporary = created->name;
  auto cleanup = [&](Error e) -> Status {
    // The build's failure is what matters.
    (void)remove_file_at(dir->get(), temporary);
    (void)remove_file_at(dir->get(), temporary + "-journal");
    return e;
  };
  const fs::path path = root.folder / temporary;
  {
    auto db =
        Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!db) return cleanup(index_failure(db.message()));
    auto filled = [&]() -> Status {
      LARKWELL_TRY_STATUS(index_exec(*db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"));
      LARKWELL_TRY_STATUS(index_exec(*db, "BEGIN DEFERRED"));
      LARKWELL_TRY_STATUS(index_exec(*db, kAttachmentIndexSchema));
      LARKWELL_TRY_STATUS(index_run(*db, "INSERT INTO layout VALUES (?1,?2)", std::string(token), 0));
      for (const auto& r : rows)
        LARKWELL_TRY_STATUS(index_run(*db, "INSERT INTO files VALUES (?1,?2,?3,?4,?5,?6)", r.id, r.file,
                                      r.name, r.size, r.ready, r.legacy));
      return index_exec(*db, "COMMIT");
    }();
    if (!filled) {
      db->rollback_if_open();
      db->close();
      return cleanup(std::move(filled).error());
    }
  }
  {
    auto flush = open_file_at(dir->get(), temporary, O_RDONLY | O_NOFOLLOW);
    if (!flush) return cleanup(index_failure(flush.message()));
    if (Status synced = sync_file(flush->get()); !synced) return cleanup(index_failure(synced.message()));
  }
  if (Status placed = move_no_replace_at(dir->get(), temporary, std::string(kAttachmentIndexFile)); !placed)
    return cleanup(index_failure(placed.message()));
  (void)sync_file(dir->get());  // the index is in place; a failed folder flush cannot take it back
  return {};
}

Result<bool> read_attachment_layout_state(const AttachmentRoot& root, std::string_view token) {
  LARKWELL_TRY(Connection db, open_attachment_index(root));
  auto stmt = db.prepare("SELECT token,committed FROM layout");
  if (!stmt) return index_failure(stmt.message());
  auto row = stmt->step();
  if (!row) return index_failure(row.message());
  if (!*row) return index_failure("Query returned no rows");
  if (stmt->column_type(0) != SQLITE_TEXT || stmt->column_text(0) != token)
    return fail("附件迁移记录不匹配，原文件已保留");
  bool committed = stmt->column_int64(1) != 0;
  stmt = sqlite::Statement();
  LARKWELL_TRY_STATUS(load_attachment_index_rows(db));
  return committed;
}

Status commit_attachment_layout(const AttachmentRoot& root, std::string_view token) {
  LARKWELL_TRY(bool committed, read_attachment_layout_state(root, token));
  if (committed) return remove_legacy_attachment_files(root);
  {
    LARKWELL_TRY(Connection db, open_attachment_index(root));
    LARKWELL_TRY(auto rows, load_attachment_index_rows(db));
    for (const auto& r : rows) {
      if (r.ready) continue;
      LARKWELL_TRY(std::string bytes, read_indexed_attachment_bytes(root, r.id));
      LARKWELL_TRY_STATUS(write_attachment_file_via_tmp(root.folder, r.file, bytes));
      LARKWELL_TRY_STATUS(verify_same_attachment_content(root, r.id, r.file));
      LARKWELL_TRY_STATUS(index_run(db, "UPDATE files SET ready=1 WHERE id=?1", r.id));
    }
    LARKWELL_TRY(auto again, load_attachment_index_rows(db));
    for (const auto& r : again)
      if (r.legacy) LARKWELL_TRY_STATUS(verify_same_attachment_content(root, r.id, r.file));
    auto done = [&]() -> Status {
      LARKWELL_TRY_STATUS(index_exec(db, "BEGIN DEFERRED"));
      LARKWELL_TRY_STATUS(index_run(db, "UPDATE layout SET committed=1 WHERE token=?1", std::string(token)));
      return index_exec(db, "COMMIT");
    }();
    if (!done) {
      db.rollback_if_open();
      return done;
    }
  }
  return remove_legacy_attachment_files(root);
}

Status remove_legacy_attachment_files(const AttachmentRoot& root) {
  LARKWELL_TRY(Connection db, open_attachment_index(root));
  LARKWELL_TRY(auto rows, load_attachment_index_rows(db));
  for (const auto& r : rows) {
    if (!r.legacy) continue;
    if (*r.legacy != r.file) {
      LARKWELL_TRY(bool exists, attachment_entry_exists(root, *r.legacy));
      if (exists) {
        LARKWELL_TRY_STATUS(verify_same_attachment_content(root, *r.legacy, r.file));
        LARKWELL_TRY_STATUS(delete_attachment_file(root, *r.legacy));
      }
    }
    LARKWELL_TRY_STATUS(index_run(db, "UPDATE files SET legacy=NULL WHERE id=?1", r.id));
  }
  return {};
}

Status roll_back_attachment_layout(const AttachmentRoot& root, std::string_view token) {
  LARKWELL_TRY(bool committed, read_attachment_layout_state(root, token));
  if (committed) return fail("附件升级已提交，请使用升级前完整副本回退");
  std::vector<AttachmentIndexRow> rows;
  {
    LARKWELL_TRY(Connection db, open_attachment_index(root));
    LARKWELL_TRY(rows, load_attachment_index_rows(db));
  }
  for (const auto& r : rows) {
    if (!r.legacy) continue;
    LARKWELL_TRY_STATUS(attachment_file_path(root, *r.legacy));
    if (r.file == r.id) continue;
    LARKWELL_TRY(bool exists, attachment_entry_exists(root, r.file));
    if (!exists) continue;
    if (!r.ready)
      return fail("目标文件的创建尚未确认，不能判定归属；已保留原件、目标及升级记录，请恢复升级前备份");
    LARKWELL_TRY_STATUS(verify_same_attachment_content(root, r.id, r.file));
  }
  for (const auto& r : rows) {
    if (!r.ready || !r.legacy || r.file == r.id) continue;
    LARKWELL_TRY(bool exists, attachment_entry_exists(root, r.file));
    if (exists) LARKWELL_TRY_STATUS(delete_attachment_file(root, r.file));
  }
  return delete_attachment_file(root, kAttachmentIndexFile);
}

}  // namespace larkwell
