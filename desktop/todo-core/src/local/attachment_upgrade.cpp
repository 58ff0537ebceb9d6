#include "local/attachment_upgrade.h"

#include <sys/stat.h>

#include <cerrno>

#include "attachments/attachment_id.h"
#include "attachments/layout_migration.h"
#include "attachments/named.h"
#include "base/os_error.h"
#include "base/private_paths.h"
#include "base/uuid.h"
#include "local/database.h"
#include "local/files.h"
#include "store/preferences.h"

namespace larkwell {

namespace {

namespace fs = std::filesystem;
using sqlite::Connection;

Error sqlite_text(const Error& e) { return fail(e.message); }

Result<std::optional<std::string>> read_marker(Connection& db, std::string_view key) {
  auto stmt = db.prepare("SELECT value FROM app_preferences WHERE key=?1");
  if (!stmt) return sqlite_text(stmt.error());
  if (auto b = stmt->bind(1, key); !b) return sqlite_text(b.error());
  auto row = stmt->step();
  if (!row) return sqlite_text(row.error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

Result<bool> index_exists(const AttachmentRoot& root) {
  struct stat st {};
  if (::lstat((root.folder / std::string(kAttachmentIndexFile)).c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return fail(os_error_text(errno));
}

bool index_is_regular_file(const AttachmentRoot& root) {
  struct stat st {};
  return ::lstat((root.folder / std::string(kAttachmentIndexFile)).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void set_root(OpenStorage& store, const Result<AttachmentRoot>& root) {
  if (root)
    store.attachment_root = *root;
  else
    store.attachment_root = root.message();
}

// Step 18's tail and step 10's committed branch: finish and switch to the named layout.
Status finish_committed(OpenStorage& store) {
  LARKWELL_TRY_STATUS(mark_attachment_upgrade_complete(store));
  auto named = open_named_attachment_root(store.locations.screenshot_directory);
  set_root(store, named);
  if (!named) return named.error();
  return {};
}

Status clear_plan(OpenStorage& store) { return record_attachment_upgrade_plan(store, std::nullopt); }

// A new store in a folder whose attachments are in the named layout already: the database was
// lost, emptied or removed while the attachments and their index stayed. The store takes the
// layout up as it is (the index is checked whole first), so that it can hold attachments and take
// the person's backups back; the step is recorded as done, with the version, in one transaction.
Status take_up_named_layout(OpenStorage& store) {
  auto named = open_named_attachment_root(store.locations.screenshot_directory);
  set_root(store, named);
  if (!named) return named.error();
  Connection& db = store.connection;
  Status recorded = [&]() -> Status {
    LARKWELL_TRY_STATUS(db.execute("BEGIN DEFERRED"));
    LARKWELL_TRY(auto stmt, db.prepare("INSERT OR REPLACE INTO app_preferences(key,value) VALUES (?1,'1')"));
    LARKWELL_TRY_STATUS(stmt.bind(1, kCompleteMarker));
    LARKWELL_TRY_STATUS(stmt.run());
    LARKWELL_TRY(std::int64_t version, db.user_version());
    if (version < 12) LARKWELL_TRY_STATUS(db.set_user_version(12));
    return db.execute("COMMIT");
  }();
  if (!recorded) {
    db.rollback_if_open();
    store.attachment_root = recorded.message();
  }
  return recorded;
}

Status exclusive_phase(OpenStorage& store, bool existed_before, const BackupZipWriter& write_zip) {
  Connection& db = store.connection;
  auto v2 = db.user_version();
  if (!v2) return sqlite_text(v2.error());
  LARKWELL_TRY(auto pending, read_marker(db, kPendingMarker));
  LARKWELL_TRY(auto started, read_marker(db, kPlanStartedMarker));
  LARKWELL_TRY(AttachmentRoot root, prepare_attachment_directory(store.locations.screenshot_directory));

  if (pending) {
    const std::string& token = *pending;
    if (!is_attachment_uuid(token)) return fail("附件升级记录无效，原文件已保留");
    if (*v2 <= 11) return fail("附件升级版本记录不匹配，原文件已保留");
    if (started && *started != token) return fail("附件升级阶段记录不匹配，原文件已保留");
    LARKWELL_TRY(bool exists, index_exists(root));
    if (exists) {
      LARKWELL_TRY(bool committed, read_attachment_layout_state(root, token));
      if (committed) {
        LARKWELL_TRY_STATUS(remove_legacy_attachment_files(root));
        return finish_committed(store);
      }
      LARKWELL_TRY_STATUS(roll_back_attachment_layout(root, token));
      LARKWELL_TRY_STATUS(clear_plan(store));
    } else if (!started) {
      LARKWELL_TRY_STATUS(clear_plan(store));
    } else {
      return fail("附件升级计划索引缺失，已保留版本与全部文件；请恢复升级前完整副本");
    }
  } else if (*v2 >= 12 && index_is_regular_file(root)) {
    auto named = open_named_attachment_root(store.locations.screenshot_directory);
    set_root(store, named);
    if (!named) return named.error();
    return {};
  }

  // A fresh attempt.
  LARKWELL_TRY(bool exists, index_exists(root));
  if (exists) {
    if (!existed_before && index_is_regular_file(root)) return take_up_named_layout(store);
    // An older store meeting an index: which of the two is right, nothing here can tell.
    return fail("发现未匹配资料版本的附件索引，原文件已保留");
  }
  store.attachment_root = root;
  std::string token = new_uuid_v4();

  bool needs_copies = true;
  if (!existed_before) {
    LARKWELL_TRY(auto files, list_attachment_files(root));
    LARKWELL_TRY(auto names, read_attachment_names_file(root));
    needs_copies = !(files.empty() && names.empty());
  }
  if (needs_copies) {
    const fs::path backups = auto_backup_directory(store);
    LARKWELL_TRY(auto names, read_attachment_names_file(root));
    std::optional<std::string> names_json;
    if (!names.empty()) {
      auto text = serialize_attachment_names(names);
      if (!text) return text.error();
      names_json = *text;
    }
    if (Status made = make_directories(backups); !made)
      return fail("无法建立附件升级备份：" + made.message());
    // Every attempt saves its own set under its own token, so a set always shows the data as that
    // attempt found it; earlier sets are never reused or touched.
    const std::string prefix = std::string(kAttachmentUpgradeCopyPrefix) + token;
    LARKWELL_TRY_STATUS(write_zip(store, backups / (prefix + ".zip")));
    LARKWELL_TRY_STATUS(
        backup_database_to_new_file(db, (store.locations.data_directory / (prefix + ".sqlite")).string()));
    if (names_json)
      LARKWELL_TRY_STATUS(
          write_new_file_exclusive(store.locations.data_directory / (prefix + ".json"), *names_json));
  }

  LARKWELL_TRY_STATUS(record_attachment_upgrade_plan(store, token));
  Status moved = build_attachment_index(root, token);
  if (moved) moved = start_attachment_layout_commit(db, token, root);
  if (moved) return finish_committed(store);

  const std::string m = moved.message();
  auto present = index_exists(root);
  if (!present) return present.error();
  if (*present) {
    LARKWELL_TRY(bool committed, read_attachment_layout_state(root, token));
    if (committed) return fail(m + "；升级已提交，重启将继续安全清理，副本已保留");
    if (auto undone = roll_back_attachment_layout(root, token); !undone)
      return fail(m + "；回退未完成：" + undone.message());
  }
  LARKWELL_TRY_STATUS(clear_plan(store));
  return fail(m + "；已回退原附件布局，升级前副本已保留");
}

}  // namespace

Status record_attachment_upgrade_plan(OpenStorage& store, const std::optional<std::string>& token) {
  Connection& db = store.connection;
  auto attempt = [&]() -> Status {
    LARKWELL_TRY_STATUS(db.execute("BEGIN DEFERRED"));
    if (token) {
      LARKWELL_TRY(auto stmt, db.prepare("INSERT OR REPLACE INTO app_preferences(key,value) VALUES (?1,?2)"));
      LARKWELL_TRY_STATUS(stmt.bind_all(kPendingMarker, *token));
      LARKWELL_TRY_STATUS(stmt.run());
    } else {
      for (std::string_view key : {kPendingMarker, kPlanStartedMarker}) {
        LARKWELL_TRY(auto stmt, db.prepare("DELETE FROM app_preferences WHERE key=?1"));
        LARKWELL_TRY_STATUS(stmt.bind(1, key));
        LARKWELL_TRY_STATUS(stmt.run());
      }
    }
    LARKWELL_TRY(std::int64_t version, db.user_version());
    LARKWELL_TRY_STATUS(db.set_user_version(version < 13 ? (token ? 12 : 11) : version));
    return db.execute("COMMIT");
  }();
  if (!attempt) {
    db.rollback_if_open();
    return attempt;
  }
  return {};
}

Status start_attachment_layout_commit(Connection& connection, std::string_view token,
                                      const AttachmentRoot& root) {
  LARKWELL_TRY(auto stmt, connection.prepare("INSERT OR REPLACE INTO app_preferences VALUES (?1,?2)"));
  LARKWELL_TRY_STATUS(stmt.bind_all(kPlanStartedMarker, token));
  LARKWELL_TRY_STATUS(stmt.run());
  return commit_attachment_layout(root, token);
}

Status mark_attachment_upgrade_complete(OpenStorage& store) {
  LARKWELL_TRY_STATUS(write_preferences(store.connection, {{std::string(kCompleteMarker), "1"}}));
  LARKWELL_TRY(auto stmt, store.connection.prepare("DELETE FROM app_preferences WHERE key IN (?1,?2)"));
  LARKWELL_TRY_STATUS(stmt.bind_all(kPendingMarker, kPlanStartedMarker));
  return stmt.run();
}

Status upgrade_attachment_names(OpenStorage& store, bool existed_before, const BackupZipWriter& write_zip) {
  Connection& db = store.connection;
  auto version = db.user_version();
  if (!version) return sqlite_text(version.error());
  auto pending = db.prepare("SELECT EXISTS(SELECT 1 FROM app_preferences WHERE key=?1)");
  if (!pending) return sqlite_text(pending.error());
  if (auto b = pending->bind(1, kPendingMarker); !b) return sqlite_text(b.error());
  auto row = pending->step();
  if (!row) return sqlite_text(row.error());
  const bool has_pending = *row && pending->column_int64(0) != 0;
  pending = sqlite::Statement();
  LARKWELL_TRY(auto complete, read_preference(db, kCompleteMarker));

  if (!has_pending && (*version == 12 || (*version >= 13 && complete))) {
    auto named = open_named_attachment_root(store.locations.screenshot_directory);
    set_root(store, named);
    if (!named) return named.error();
    return {};
  }

  if (auto locked = db.execute("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;"); !locked) {
    db.rollback_if_open();
    (void)db.execute("PRAGMA locking_mode=NORMAL;");  // the busy database is what to report
    return fail("资料正在使用，附件升级未执行：" + locked.message());
  }
  Status result = exclusive_phase(store, existed_before, write_zip);
  auto released =
      db.execute("PRAGMA journal_mode=DELETE; PRAGMA locking_mode=NORMAL; PRAGMA journal_mode=WAL;");
  if (!result) return result;
  if (!released) return fail("无法结束附件升级事务：" + released.message());
  return {};
}

}  // namespace larkwell
