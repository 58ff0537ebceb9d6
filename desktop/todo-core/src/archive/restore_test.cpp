#include "archive/restore.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive/record_dates.h"
#include "archive/writer.h"
#include "attachments/named.h"
#include "store/archive.h"
#include "store/backup.h"
#include "store/create.h"
#include "store/list.h"
#include "store/marks.h"
#include "store/status.h"
#include "store/workflow.h"
#include "store/workflow_definition.h"
#include "test_support/data_folder.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

const std::string kMissingPng = "0f8fad5b-d9cb-469f-a165-70867728950e.png";
const std::string kMissingBare = "0e8fad5b-d9cb-469f-a165-70867728950e";

TodoDraft titled_draft(std::string title, std::vector<std::string> attachments = {}) {
  TodoDraft d;
  d.title = std::move(title);
  d.customer_name = "客户甲";
  d.received_at = "2026-01-05T09:00:00+08:00";
  d.attachment_paths = std::move(attachments);
  return d;
}

std::string created(test::DataFolder& data, const TodoDraft& d) {
  auto task = create_task(data.db(), d, data.store().attachment_root);
  if (!task.ok()) throw std::runtime_error("create_task: " + task.message());
  return task->id;
}

template <class R>
void must(const R& result) {
  if (!result.ok()) throw std::runtime_error(result.message());
}

// Every kind of task the store holds: steps, a reminder, a repeat rule, completed, urgent,
// archived, deleted, in a stage of the user's own, with attachments present and missing.
void fill(test::DataFolder& data) {
  must(set_workflow_definition(data.db(),
                               {{"pending", "待处理", std::nullopt, false},
                                {"progress", "进行中", std::nullopt, false},
                                {"review", "复核", WorkflowStageIcon::flag, false},
                                {"done", "完成", std::nullopt, false}},
                               0));
  const std::string a = data.add_attachment("报价单内容", "报价.xlsx");
  const std::string b = data.add_attachment(std::string("\x89PNG\r\n\x1a\nimg", 11), "截图.png");
  data.add_attachment("nobody refers to me", "spare.txt");

  // References whose files are gone cannot be made through the store; they are written as a
  // file that was deleted afterwards would leave them.
  auto refer = [&](const std::string& id, const std::string& json) {
    data.exec("UPDATE todo_tasks SET attachment_paths='" + json + "' WHERE id='" + id + "'");
  };
  TodoDraft first = titled_draft("带步骤和提醒", {a});
  first.steps = std::vector<TodoStep>{{"s1", "第一步", false}, {"s2", "第二步", false}};
  first.reminder_at = "2030-01-01T09:00:00+08:00";
  first.due_at = "2030-01-02T18:00:00+08:00";
  refer(created(data, first), "[\"" + a + "\",\"" + kMissingPng + "\"]");

  TodoDraft repeating = titled_draft("每周例会", {b});
  RepeatRule rule;
  rule.unit = RepeatUnit::week;
  rule.anchor = "2026-01-05";
  rule.weekdays = {1};
  rule.month_day = 5;
  repeating.repeat = rule;
  repeating.due_at = "2026-01-05T18:00:00+08:00";
  must(set_task_status(data.db(), created(data, repeating), TodoStatus::completed));

  must(set_task_urgent(data.db(), created(data, titled_draft("加急")), true));
  const std::string archived = created(data, titled_draft("已搁置"));
  refer(archived, "[\"" + kMissingBare + "\"]");
  must(archive_task(data.db(), archived));
  must(delete_task(data.db(), created(data, titled_draft("已删除", {b}))));
  const std::string staged = created(data, titled_draft("复核中"));
  must(move_task_stage(data.db(), staged, "review", std::nullopt));
}

// The records as a restore would bring them back: dates in the local offset, attachment names
// left out (they are new after a restore).
std::vector<BackupRecord> comparable(test::DataFolder& data) {
  auto listed = list_tasks_for_backup(data.db());
  if (!listed.ok()) throw std::runtime_error(listed.message());
  std::vector<BackupRecord> out;
  for (BackupRecord& r : *listed) {
    BackupRecord n = *normalize_backup_record_dates(r);
    n.task.attachment_paths.clear();
    out.push_back(std::move(n));
  }
  std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.task.id < y.task.id; });
  return out;
}

std::set<std::string> task_ids(test::DataFolder& data) {
  std::set<std::string> ids;
  const std::vector<BackupRecord> records = list_tasks_for_backup(data.db()).value();
  for (const auto& r : records) ids.insert(r.task.id);
  return ids;
}

// The names in the attachment folder that a write under a temporary name leaves while unfinished.
std::set<std::string> temporary_names(const fs::path& folder) {
  std::set<std::string> out;
  for (const std::string& name : test::list_names(folder))
    if (name.rfind(".tmp", 0) == 0) out.insert(name);
  return out;
}

// The ids of the attachment index, each with whether its file was finished.
std::map<std::string, bool> index_rows(test::DataFolder& data) {
  auto index = open_attachment_index(data.attachments());
  if (!index.ok()) throw std::runtime_error(index.message());
  auto rows = load_attachment_index_rows(*index);
  if (!rows.ok()) throw std::runtime_error(rows.message());
  std::map<std::string, bool> out;
  for (const AttachmentIndexRow& r : *rows) out.emplace(r.id, r.ready);
  return out;
}

class BackupRestoreTest : public ::testing::Test {
 protected:
  test::ScopedTimeZone zone{"Asia/Shanghai"};
  test::DataFolder source;
  test::DataFolder target;
  fs::path zip = source.folder().parent_path() / "export.zip";

  void SetUp() override {
    fill(source);
    ASSERT_TRUE(export_backup(source.store(), zip).ok());
    target.add_task({{"title", std::string("本机原有任务")}});
    target.add_attachment("local file", "本机.txt");
  }

  // Staged in the data folder, as the preview stages a backup for a restore.
  StagedBackup staged() {
    auto read = read_backup(zip, target.folder());
    if (!read.ok()) throw std::runtime_error("read_backup: " + read.message());
    return std::move(read).value();
  }
};

TEST_F(BackupRestoreTest, EverythingComesBack) {
  const std::set<std::string> old_ids = task_ids(target);
  const auto old_attachments = list_attachment_files(target.attachments()).value();
  StagedBackup backup = staged();
  const fs::path staging = backup.staging_dir.path();

  auto copy = import_backup(target.store(), std::move(backup));
  ASSERT_TRUE(copy.ok()) << copy.message();
  EXPECT_FALSE(fs::exists(staging));

  // The before-import copy holds what the target had.
  EXPECT_EQ(copy->parent_path(), target.folder() / "backups");
  EXPECT_THAT(copy->filename().string(), StartsWith("before-import-"));
  auto saved = read_backup(*copy);
  ASSERT_TRUE(saved.ok()) << saved.message();
  std::set<std::string> saved_ids;
  for (const auto& r : saved->records) saved_ids.insert(r.task.id);
  EXPECT_EQ(saved_ids, old_ids);

  // Every task, deleted and archived ones too, with its steps, repeat rule, stage and dates.
  EXPECT_EQ(comparable(target), comparable(source));
  EXPECT_EQ(read_workflow_definition(target.db())->stages, read_workflow_definition(source.db())->stages);

  // Every attachment byte under a new name of this store with its original name; the missing
  // ones under fresh names that no file has; the store's own file untouched.
  const AttachmentRoot root = target.attachments();
  const AttachmentNames names = read_attachment_names_file(root).value();
  std::map<std::string, std::string> restored;  // title -> references
  const std::vector<BackupRecord> records = list_tasks_for_backup(target.db()).value();
  for (const auto& r : records) {
    for (const auto& id : r.task.attachment_paths) {
      auto bytes = read_attachment_bytes(root, id);
      if (bytes.ok()) {
        restored[r.task.title] += names.at(id).name + "=" + *bytes + ";";
      } else {
        EXPECT_FALSE(fs::exists(target.folder() / "attachments" / id));
        restored[r.task.title] += "missing" + id.substr(36) + ";";
      }
    }
  }
  const std::string png = std::string("\x89PNG\r\n\x1a\nimg", 11);
  EXPECT_EQ(restored,
            (std::map<std::string, std::string>{{"带步骤和提醒", "报价.xlsx=报价单内容;missing.png;"},
                                                // and the next occurrence made at its completion
                                                {"每周例会", "截图.png=" + png + ";截图.png=" + png + ";"},
                                                {"已搁置", "missing;"},
                                                {"已删除", "截图.png=" + png + ";"}}));
  for (const auto& e : old_attachments) EXPECT_EQ(*read_attachment_bytes(root, e.name), "local file");
  EXPECT_EQ(list_attachment_files(root)->size(), old_attachments.size() + 3);  // a, b and the spare file

  // One scheduled reminder row for the live task with a reminder.
  EXPECT_EQ(*target.db().query_int64("SELECT COUNT(*) FROM todo_reminders WHERE status='scheduled'"), 1);
}

// Every attachment's original name and bytes, once per file of the store.
std::multiset<std::string> attachment_contents(test::DataFolder& data) {
  const AttachmentRoot root = data.attachments();
  const AttachmentNames names = read_attachment_names_file(root).value();
  std::multiset<std::string> out;
  const std::vector<AttachmentFileEntry> files = list_attachment_files(root).value();
  for (const auto& e : files) {
    out.insert(names.at(e.name).name + "=" + read_attachment_bytes(root, e.name).value());
  }
  return out;
}

// What each task's attachments are: the original name and bytes, or "missing" for a reference
// without a file.
std::map<std::string, std::string> references(test::DataFolder& data) {
  const AttachmentRoot root = data.attachments();
  const AttachmentNames names = read_attachment_names_file(root).value();
  std::map<std::string, std::string> out;
  const std::vector<BackupRecord> records = list_tasks_for_backup(data.db()).value();
  for (const auto& r : records) {
    for (const auto& id : r.task.attachment_paths) {
      auto bytes = read_attachment_bytes(root, id);
      out[r.task.id] += bytes.ok() ? names.at(id).name + "=" + *bytes + ";" : std::string("missing;");
    }
  }
  return out;
}

TEST_F(BackupRestoreTest, RestoringOneArchiveAgainAddsNoCopies) {
  ASSERT_TRUE(import_backup(target.store(), staged()).ok());
  const std::multiset<std::string> once = attachment_contents(target);
  ASSERT_EQ(once.size(), 4u);  // the store's own file, a, b and the spare file
  const std::map<std::string, std::string> referred = references(target);
  for (int round = 2; round <= 5; ++round) {
    SCOPED_TRACE("restore " + std::to_string(round));
    auto done = import_backup(target.store(), staged());
    ASSERT_TRUE(done.ok()) << done.message();
    EXPECT_EQ(attachment_contents(target), once);
    EXPECT_EQ(comparable(target), comparable(source));
    EXPECT_EQ(references(target), referred);
  }
  // The store still backs up, and its backup restores, here and elsewhere.
  const fs::path again = target.folder().parent_path() / "again.zip";
  ASSERT_TRUE(export_backup(target.store(), again).ok());
  auto own = read_backup(again);
  ASSERT_TRUE(own.ok()) << own.message();
  ASSERT_TRUE(import_backup(target.store(), std::move(own).value()).ok());
  EXPECT_EQ(attachment_contents(target), once);
  EXPECT_EQ(comparable(target), comparable(source));
  EXPECT_EQ(references(target), referred);
  test::DataFolder elsewhere;
  auto moved = read_backup(again);
  ASSERT_TRUE(moved.ok()) << moved.message();
  ASSERT_TRUE(import_backup(elsewhere.store(), std::move(moved).value()).ok());
  EXPECT_EQ(comparable(elsewhere), comparable(source));
  EXPECT_EQ(attachment_contents(elsewhere), once);  // the store's unreferenced file travels too
  EXPECT_EQ(references(elsewhere), referred);
}

// Only a file with the same original name and the same bytes is taken for the backup's; every
// other one stays as it was beside a new copy.
TEST_F(BackupRestoreTest, OnlyTheSameNameAndBytesTakeAKeptAttachment) {
  struct Case {
    std::string bytes, name;
    std::size_t added;  // files the restore adds
  };
  const std::vector<Case> cases = {
      {"报价单内容", "报价.xlsx", 2},   // b and the spare file
      {"报价单内容!", "报价.xlsx", 3},  // same name, one byte more
      {"报价单内容", "报价2.xlsx", 3},  // same bytes, other name
      {"报价单内谷", "报价.xlsx", 3},   // same name and size, other bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.bytes);
    test::DataFolder local;
    const std::string id = local.add_attachment(c.bytes, c.name);
    const std::multiset<std::string> before = attachment_contents(local);
    ASSERT_TRUE(import_backup(local.store(), staged()).ok());
    const std::multiset<std::string> after = attachment_contents(local);
    EXPECT_EQ(after.size(), before.size() + c.added);
    EXPECT_EQ(read_attachment_bytes(local.attachments(), id).value(), c.bytes);
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
    EXPECT_EQ(comparable(local), comparable(source));
  }
}

// Any failing file step of a restore leaves the tasks as they were, and no file under a temporary
// name or unfinished row in the attachment index; a restore that stands after one has every
// attachment. The copy before it is made on a thread of its own where the database is shared
// through its log, and read first on the store's connection where it is not: both ways.
TEST_F(BackupRestoreTest, AFailureAtAnyFileStepChangesNoTask) {
  const std::set<std::string> old_ids = task_ids(target);
  const fs::path own = target.folder().parent_path() / "own.zip";
  ASSERT_TRUE(export_backup(target.store(), own).ok());
  std::map<std::string, std::string> restored;  // what a restore that stands refers to
  {
    test::DataFolder clean;
    ASSERT_TRUE(import_backup(clean.store(), staged()).ok());
    restored = references(clean);
  }
  for (const char* journal : {"wal", "delete"}) {
    SCOPED_TRACE(journal);
    target.exec(std::string("PRAGMA journal_mode=") + journal);
    ASSERT_EQ(*target.db().query_optional_text("PRAGMA journal_mode"), journal);
    std::uint64_t steps = 0;
    {
      test::DataFolder dry;
      dry.exec(std::string("PRAGMA journal_mode=") + journal);
      StagedBackup backup = staged();
      ScopedFileFault count;
      ASSERT_TRUE(import_backup(dry.store(), std::move(backup)).ok());
      steps = count.count();
    }
    int failures = 0;
    for (std::uint64_t n = 1; n <= steps; ++n) {
      SCOPED_TRACE("operation " + std::to_string(n));
      StagedBackup backup = staged();
      const fs::path staging = backup.staging_dir.path();
      Result<fs::path> done = fs::path();
      {
        ScopedFileFault fault(n, EIO);
        done = import_backup(target.store(), std::move(backup));
      }
      EXPECT_FALSE(fs::exists(staging));
      EXPECT_TRUE(temporary_names(target.folder() / "attachments").empty());
      for (const auto& [id, ready] : index_rows(target)) EXPECT_TRUE(ready) << id;
      if (done.ok()) {
        // A step whose failure is harmless was hit, or one of the archive's, whose place a copy
        // of the store's files took; put the target's own tasks back.
        EXPECT_EQ(comparable(target), comparable(source));
        EXPECT_EQ(references(target), restored) << "every attachment stored";
        auto own_backup = read_backup(own);
        ASSERT_TRUE(own_backup.ok());
        ASSERT_TRUE(import_backup(target.store(), std::move(own_backup).value()).ok());
        continue;
      }
      ++failures;
      EXPECT_EQ(task_ids(target), old_ids) << done.message();
    }
    // Steps of the attachments and of the rows still fail the restore (the archive's do not).
    // How many of the n-th steps are theirs varies from run to run: the archive's workers read
    // the store's attachments, and its thread works, while the attachments are written.
    EXPECT_GT(failures, 0);
  }
}

// The copy before the import of a backup of rows alone is finished while the rows are replaced.
// When the archive fails then, the rows are rolled back, the store's files are copied in its
// place, and only then are the rows replaced.
TEST_F(BackupRestoreTest, AnArchiveFailingWhileTheRowsAreReplacedIsReplacedByTheFiles) {
  test::DataFolder rows;
  rows.add_task({{"title", std::string("只有文字的任务")}});
  const fs::path rows_zip = rows.folder().parent_path() / "rows.zip";
  ASSERT_TRUE(export_backup(rows.store(), rows_zip).ok());
  auto backup = read_backup(rows_zip);
  ASSERT_TRUE(backup.ok()) << backup.message();
  const std::set<std::string> old_ids = task_ids(target);
  Result<fs::path> done = fs::path();
  {
    ScopedFileFault fault(1, EIO, FileOp::rename);  // the archive's move into place
    done = import_backup(target.store(), std::move(backup).value());
  }
  ASSERT_TRUE(done.ok()) << done.message();
  EXPECT_EQ(task_ids(target), task_ids(rows));
  EXPECT_EQ(done->parent_path(), target.folder() / "backups");
  EXPECT_TRUE(fs::is_directory(*done));
  EXPECT_EQ(test::list_names(target.folder() / "backups"), (std::set<std::string>{done->filename().string()}))
      << "no archive beside it";
  auto kept = sqlite::Connection::open((*done / "larkwell.sqlite").string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(kept.ok()) << kept.message();
  auto title = kept->query_optional_text("SELECT title FROM todo_tasks");
  ASSERT_TRUE(title.ok()) << title.message();
  EXPECT_EQ(*title, "本机原有任务");
}

// The copy before a restore of rows is read while the rows are replaced (through a second
// connection where the database is shared through its log, on the store's own connection before
// the replacement where it is not): either way it is the archive an export made just before would
// have been, byte for byte.
TEST_F(BackupRestoreTest, TheCopyOfARestoreOfRowsIsTheStoreBeforeIt) {
  test::DataFolder rows;
  for (int i = 0; i < 300; ++i) rows.add_task({{"title", "新任务 " + std::to_string(i)}});
  const fs::path rows_zip = rows.folder().parent_path() / "rows.zip";
  ASSERT_TRUE(export_backup(rows.store(), rows_zip).ok());
  for (int i = 0; i < 200; ++i) target.add_task({{"title", "原有任务 " + std::to_string(i)}});
  for (const char* journal : {"wal", "delete"}) {
    SCOPED_TRACE(journal);
    target.exec(std::string("PRAGMA journal_mode=") + journal);
    ASSERT_EQ(*target.db().query_optional_text("PRAGMA journal_mode"), journal);
    const fs::path before = target.folder().parent_path() / (std::string("before-") + journal + ".zip");
    ASSERT_TRUE(export_backup(target.store(), before).ok());
    auto backup = read_backup(rows_zip);
    ASSERT_TRUE(backup.ok()) << backup.message();
    auto copy = import_backup(target.store(), std::move(backup).value());
    ASSERT_TRUE(copy.ok()) << copy.message();
    EXPECT_EQ(task_ids(target), task_ids(rows));
    EXPECT_TRUE(test::read_file(*copy) == test::read_file(before)) << "the archive of the rows before";
    // The next round restores the original rows again over the new ones.
    auto back = read_backup(before);
    ASSERT_TRUE(back.ok()) << back.message();
    ASSERT_TRUE(import_backup(target.store(), std::move(back).value()).ok());
  }
}

// A store whose tasks pass the 64 MB an archive holds of them is restored over all the same: its
// copy is its files, the database and every attachment file as they were.
TEST_F(BackupRestoreTest, AStoreTooLargeForAnArchiveKeepsACopyOfItsFiles) {
  const std::string note(1 << 20, 'n');
  for (int i = 0; i < 65; ++i) target.add_task({{"title", std::string("大任务")}, {"note", note}});
  ASSERT_EQ(export_backup(target.store(), target.folder().parent_path() / "too-large.zip").message(),
            "备份任务数据超过 64 MB");
  const fs::path attachments = target.folder() / "attachments";
  std::map<std::string, std::string> old_files;
  for (const std::string& name : test::list_names(attachments))
    old_files[name] = test::read_file(attachments / name);
  ASSERT_FALSE(old_files.empty());
  auto copy = import_backup(target.store(), staged());
  ASSERT_TRUE(copy.ok()) << copy.message();
  EXPECT_EQ(comparable(target), comparable(source)) << "the backup's tasks";
  EXPECT_THAT(copy->filename().string(), StartsWith("before-import-"));
  EXPECT_EQ(copy->extension(), "");
  auto kept = sqlite::Connection::open((*copy / "larkwell.sqlite").string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(kept.ok()) << kept.message();
  EXPECT_EQ(*kept->query_int64("SELECT count(*) FROM todo_tasks WHERE length(note) = 1048576"), 65);
  EXPECT_EQ(*kept->query_int64("SELECT count(*) FROM todo_tasks"), 66);
  std::map<std::string, std::string> kept_files;
  for (const std::string& name : test::list_names(*copy / "attachments"))
    kept_files[name] = test::read_file(*copy / "attachments" / name);
  EXPECT_EQ(kept_files, old_files) << "every file of the attachment folder as it was";
}

TEST_F(BackupRestoreTest, AnUnusableAttachmentFolderStopsTheRestore) {
  // The before-import copy cannot hold the store's attachments, so nothing goes ahead.
  target.store().attachment_root = std::string("无法创建截图目录：测试");
  const std::set<std::string> old_ids = task_ids(target);
  auto done = import_backup(target.store(), staged());
  EXPECT_EQ(done.message(), "无法创建截图目录：测试");
  EXPECT_EQ(task_ids(target), old_ids);
  EXPECT_TRUE(test::list_names(target.folder() / "backups").empty());
}

// A restore killed at any moment of its database work leaves the old tasks or the new ones,
// never a mix, and a database that passes its check at the next start.
TEST_F(BackupRestoreTest, AKillDuringTheRestoreLeavesOldOrNewData) {
  const std::set<std::string> old_ids = task_ids(target);
  const std::set<std::string> new_ids = task_ids(source);
  target.close();
  const fs::path pristine = target.folder().parent_path() / "pristine";
  fs::copy(target.folder(), pristine, fs::copy_options::recursive);

  // How many progress callbacks (every 10 virtual-machine steps) one whole restore makes.
  static int calls;
  calls = 0;
  {
    target.reopen();
    sqlite3_progress_handler(
        target.db().raw(), 10, [](void*) { return ++calls, 0; }, nullptr);
    ASSERT_TRUE(import_backup(target.store(), staged()).ok());
    sqlite3_progress_handler(target.db().raw(), 0, nullptr, nullptr);
    target.close();
  }
  ASSERT_GT(calls, 20);

  static int crash_at;
  std::vector<int> points;
  for (int k = 1; k <= 6; ++k) points.push_back(calls * k / 7);
  points.push_back(-1);  // inside the commit
  bool saw_old = false, saw_new = false;
  for (int point : points) {
    SCOPED_TRACE("crash at " + std::to_string(point));
    fs::remove_all(target.folder());
    fs::copy(pristine, target.folder(), fs::copy_options::recursive);
    crash_at = point;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto store = open_storage(target.folder(), write_backup_zip);
      auto backup = read_backup(zip);
      if (!store.ok() || !backup.ok()) ::_exit(2);
      calls = 0;
      if (crash_at >= 0) {
        sqlite3_progress_handler(
            store->connection.raw(), 10,
            [](void*) -> int {
              if (++calls == crash_at) ::_exit(86);
              return 0;
            },
            nullptr);
      } else {
        sqlite3_commit_hook(
            store->connection.raw(),
            [](void*) -> int {
              // The before-import copy reads without a transaction; the restore's own commit is the one
              // that sees task rows deleted.
              ::_exit(86);
            },
            nullptr);
      }
      auto done = import_backup(*store, std::move(backup).value());
      ::_exit(done.ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2);

    target.reopen();
    EXPECT_EQ(*target.db().query_optional_text("PRAGMA quick_check"), "ok");
    const std::set<std::string> now = task_ids(target);
    EXPECT_TRUE(now == old_ids || now == new_ids);
    saw_old = saw_old || now == old_ids;
    saw_new = saw_new || now == new_ids;
    if (now == new_ids) {
      EXPECT_EQ(comparable(target), comparable(source));
    }
    target.close();
  }
  EXPECT_TRUE(saw_old);
}

// The backup's attachments are written while the copy before the restore is made, under temporary
// names, and named only once the copy stands. When the archive fails then, none of them stays:
// the store's files are copied in its place, and that copy holds nothing of the restore; then the
// attachments are stored.
TEST_F(BackupRestoreTest, AttachmentsWrittenBesideAFailingArchiveAreStoredOnlyAfterTheFilesCopy) {
  ASSERT_TRUE(target.attachments().named);
  const std::set<std::string> old_names = test::list_names(target.folder() / "attachments");
  const std::map<std::string, bool> old_rows = index_rows(target);
  StagedBackup backup = staged();
  ASSERT_FALSE(backup.present_names.empty());
  Result<fs::path> done = fs::path();
  {
    ScopedFileFault fault(1, EIO, FileOp::rename);  // the archive's move into place
    done = import_backup(target.store(), std::move(backup));
    ASSERT_TRUE(fault.fired());
  }
  ASSERT_TRUE(done.ok()) << done.message();
  ASSERT_TRUE(fs::is_directory(*done));
  std::set<std::string> kept = test::list_names(*done / "attachments");
  EXPECT_TRUE(temporary_names(*done / "attachments").empty());
  EXPECT_TRUE(std::includes(old_names.begin(), old_names.end(), kept.begin(), kept.end()))
      << "no file of the restore in the copy of the store";
  auto kept_index =
      sqlite::Connection::open((*done / "attachments" / kAttachmentIndexFile).string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(kept_index.ok()) << kept_index.message();
  EXPECT_EQ(*kept_index->query_int64("SELECT count(*) FROM files"),
            static_cast<std::int64_t>(old_rows.size()));
  EXPECT_EQ(*kept_index->query_int64("SELECT count(*) FROM files WHERE ready = 0"), 0);

  EXPECT_TRUE(temporary_names(target.folder() / "attachments").empty());
  EXPECT_EQ(comparable(target), comparable(source));
  EXPECT_EQ(attachment_contents(target).size(), old_rows.size() + 3);  // a, b and the spare file
}

// When the copy cannot be made at all, the attachments written beside it go again: no file of the
// restore stays, under a temporary name or its own, and no row of it in the index.
TEST_F(BackupRestoreTest, AttachmentsWrittenBesideACopyThatFailsLeaveNothing) {
  ASSERT_TRUE(target.attachments().named);
  const std::set<std::string> old_names = test::list_names(target.folder() / "attachments");
  const std::map<std::string, bool> old_rows = index_rows(target);
  const std::set<std::string> old_ids = task_ids(target);
  StagedBackup backup = staged();
  const fs::path staging = backup.staging_dir.path();
  Result<fs::path> done = fs::path();
  {
    ScopedFileFault fault(1, EIO, FileOp::rename, /*and_after=*/true);
    done = import_backup(target.store(), std::move(backup));
  }
  EXPECT_FALSE(done.ok());
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(task_ids(target), old_ids);
  EXPECT_EQ(test::list_names(target.folder() / "attachments"), old_names);
  EXPECT_EQ(index_rows(target), old_rows);
}

// A restore killed while its attachments lie written under temporary names, waiting for the copy
// to stand: the next start finds the old tasks and attachments, and nothing of the restore.
TEST_F(BackupRestoreTest, AKillWhileTheAttachmentsWaitForTheCopyLeavesNothingOfThem) {
  ASSERT_TRUE(target.attachments().named);
  const fs::path attachments = target.folder() / "attachments";
  const std::set<std::string> old_names = test::list_names(attachments);
  const std::map<std::string, bool> old_rows = index_rows(target);
  const std::set<std::string> old_ids = task_ids(target);
  target.close();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto store = open_storage(target.folder(), write_backup_zip);
    auto backup = read_backup(zip, target.folder());
    if (!store.ok() || !backup.ok()) ::_exit(2);
    // The archive's move into place, its last step, waits until every attachment of the restore
    // lies written in the folder under its temporary name (a file has its bytes only once it is
    // marked as a leftover); then the process ends on the spot.
    const std::size_t added = backup->present_names.size();
    ScopedFileFault at_the_move(0, 0, FileOp::rename);
    at_the_move.call_at(1, [&] {
      for (int waited = 0; waited < 12000; ++waited) {
        std::size_t written = 0;
        for (const std::string& name : temporary_names(attachments)) {
          std::error_code ec;
          if (fs::file_size(attachments / name, ec) > 0 && !ec) ++written;
        }
        if (written == added) ::_exit(86);
        ::usleep(5000);
      }
      ::_exit(3);
    });
    (void)import_backup(*store, std::move(backup).value());
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 86) << "killed while the attachments lay unnamed";

  target.reopen();
  EXPECT_EQ(task_ids(target), old_ids);
  EXPECT_TRUE(temporary_names(attachments).empty());
  EXPECT_EQ(index_rows(target), old_rows);
  for (const std::string& name : test::list_names(attachments))
    EXPECT_TRUE(old_names.count(name) || name.rfind(kAttachmentIndexFile, 0) == 0) << name;
  for (const std::string& name : test::list_names(target.folder()))
    EXPECT_NE(name.rfind("larkwell-backup-", 0), 0u) << "the staging folder stayed: " << name;
}

// The inodes of the attachment files of a store.
std::set<ino_t> attachment_inodes(test::DataFolder& data) {
  std::set<ino_t> out;
  for (const AttachmentFileEntry& e : skip_names_file(list_attachment_files(data.attachments()).value())) {
    struct stat st {};
    if (::stat(e.path.c_str(), &st) != 0) throw std::runtime_error("stat " + e.path.string());
    EXPECT_EQ(st.st_nlink, 1u) << e.name << " has another name still";
    out.insert(st.st_ino);
  }
  return out;
}

// A backup staged in the data folder gives its attachments to the store as second links to the
// staged files, not as copies of them; where no link can be made (another file system, one without
// links) they are copied. Either way the same attachments stand, each under one name once the
// staged backup is gone.
TEST_F(BackupRestoreTest, StagedAttachmentsAreLinkedIntoPlaceOrCopied) {
  std::map<std::string, std::string> expected;
  {
    test::DataFolder clean;
    auto backup = read_backup(zip);
    ASSERT_TRUE(backup.ok()) << backup.message();
    ScopedFileFault no_links(1, EXDEV, FileOp::link, /*and_after=*/true);
    ASSERT_TRUE(import_backup(clean.store(), std::move(backup).value()).ok());
    expected = references(clean);
  }
  ASSERT_FALSE(expected.empty());
  struct Case {
    const char* name;
    int link_error;  // none: the staged files are linked
  };
  for (const Case& c : {Case{"linked", 0}, Case{"another file system", EXDEV}, Case{"no links", EPERM}}) {
    SCOPED_TRACE(c.name);
    test::DataFolder into;
    ASSERT_TRUE(into.attachments().named);
    auto read = read_backup(zip, into.folder());
    ASSERT_TRUE(read.ok()) << read.message();
    StagedBackup backup = std::move(read).value();
    const fs::path staging = backup.staging_dir.path();
    EXPECT_EQ(staging.parent_path(), into.folder());
    std::set<ino_t> staged_inodes;
    for (const std::string& name : backup.present_names) {
      struct stat st {};
      ASSERT_EQ(::stat((backup.screenshots_dir() / name).c_str(), &st), 0) << name;
      staged_inodes.insert(st.st_ino);
    }
    ASSERT_EQ(staged_inodes.size(), 3u);
    std::set<ino_t> linked;
    {
      ScopedFileFault fault(c.link_error == 0 ? 0 : 1, c.link_error, FileOp::link, /*and_after=*/true);
      auto done = import_staged_backup(into.store(), backup);
      ASSERT_TRUE(done.ok()) << done.message();
      EXPECT_EQ(fault.fired(), c.link_error != 0);
    }
    for (const std::string& name : backup.present_names) {
      struct stat st {};
      ASSERT_EQ(::stat((backup.screenshots_dir() / name).c_str(), &st), 0) << name;
      if (st.st_nlink == 2) linked.insert(st.st_ino);
    }
    EXPECT_EQ(linked, c.link_error == 0 ? staged_inodes : std::set<ino_t>{});
    backup = StagedBackup();
    EXPECT_FALSE(fs::exists(staging));
    const std::set<ino_t> stored = attachment_inodes(into);
    EXPECT_EQ(stored.size(), 3u);
    EXPECT_TRUE(temporary_names(into.folder() / "attachments").empty());
    EXPECT_EQ(references(into), expected);
  }
}

}  // namespace
}  // namespace larkwell
