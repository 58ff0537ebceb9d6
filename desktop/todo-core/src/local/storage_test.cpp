#include "local/storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "base/fs.h"
#include "base/test_support/scoped_env.h"

#include "archive/auto_backup.h"
#include "archive/reader.h"
#include "archive/restore.h"
#include "archive/writer.h"
#include "attachments/files.h"
#include "local/database.h"
#include "local/directory_move.h"
#include "store/list.h"
#include "store/repeat.h"
#include "store/settings_rows.h"
#include "store/workflow_definition.h"
#include "test_support/data_folder.h"
#include "test_support/fixture_databases.h"
#include "test_support/no_writes.h"
#include "test_support/sandbox.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

class StorageTest : public ::testing::Test {
 protected:
  test::Sandbox sandbox;
  fs::path app = sandbox.path("home/.local/share/com.ostrel.todo/data");

  void write_locations(const std::string& json) {
    fs::create_directories(app);
    test::write_file(app / "locations.json", json);
  }
  std::string locations_json(const std::string& data, const std::string& shots,
                             const std::string& root = "null") {
    return "{\"dataDirectory\":\"" + data + "\",\"screenshotDirectory\":\"" + shots +
           "\",\"storageRoot\":" + root + "}";
  }
};

TEST_F(StorageTest, DefaultFolderFollowsXdgDataHome) {
  EXPECT_EQ(*default_app_data_dir(), app);
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(*default_app_data_dir(), app);
  setenv("XDG_DATA_HOME", sandbox.path("xdg").c_str(), 1);
  EXPECT_EQ(*default_app_data_dir(), sandbox.path("xdg/com.ostrel.todo/data"));
}

TEST_F(StorageTest, FirstStartCreatesEverythingAndASecondStartChangesNothing) {
  {
    auto storage = open_storage(app, write_backup_zip);
    ASSERT_TRUE(storage.ok()) << storage.message();
    EXPECT_EQ(storage->app_data_dir, fs::canonical(app));
    EXPECT_EQ(*storage->connection.user_version(), 16);
    EXPECT_EQ(*storage->connection.query_optional_text("PRAGMA journal_mode"), "wal");
    auto root = require_attachment_root(*storage);
    ASSERT_TRUE(root.ok()) << root.message();
    EXPECT_EQ(root->folder, fs::canonical(app / "attachments"));
    EXPECT_TRUE(root->named);
    EXPECT_TRUE(fs::is_regular_file(root->folder / ".larkwell-attachments.sqlite"));
    EXPECT_EQ(*storage->connection.query_optional_text(
                  "SELECT value FROM app_preferences WHERE key='attachment_names_v12_complete'"),
              "1");
    EXPECT_TRUE(data_directory_is_default(*storage));
    EXPECT_TRUE(screenshot_directory_is_default(*storage));
    EXPECT_EQ(auto_backup_directory(*storage), storage->app_data_dir / "backups");
    EXPECT_EQ(*location_for_kind(*storage, "storage"), storage->app_data_dir);
    EXPECT_EQ(*location_for_kind(*storage, "data"), storage->app_data_dir);
    EXPECT_EQ(*location_for_kind(*storage, "screenshots"), storage->app_data_dir / "attachments");
    EXPECT_EQ(location_for_kind(*storage, "Data").message(), "目录类型无效");
  }
  auto names = test::list_names(app);
  EXPECT_FALSE(names.count("backups"));
  EXPECT_FALSE(names.count("locations.json"));
  int copies = 0;
  for (const auto& n : names) copies += n.rfind("larkwell-before-", 0) == 0;
  EXPECT_EQ(copies, 4);

  auto bytes = test::read_file(app / "larkwell.sqlite");
  { ASSERT_TRUE(open_storage(app, write_backup_zip).ok()); }
  EXPECT_EQ(test::list_names(app), names);
  EXPECT_EQ(test::read_file(app / "larkwell.sqlite"), bytes);
}

TEST_F(StorageTest, ExistingDatabasesThatCannotOpenStayUnchanged) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"version 17", [](const std::string& p) { test::create_fixture_database(p, 17); },
       std::string(kNewerDatabaseMessage)},
      {"foreign", [](const std::string& p) { test::create_foreign_database(p); },
       std::string(kForeignDatabaseMessage)},
      {"not a database", [](const std::string& p) { test::write_file(p, std::string(2048, 'z')); },
       "本地数据操作失败，请检查磁盘空间和目录权限：file is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::Sandbox box;
    fs::path folder = box.path("data");
    fs::create_directories(folder);
    c.make((folder / "larkwell.sqlite").string());
    auto names = test::list_names(folder);
    auto bytes = test::read_file(folder / "larkwell.sqlite");
    auto storage = open_storage(folder, write_backup_zip);
    ASSERT_FALSE(storage.ok());
    EXPECT_EQ(storage.message(), c.message);
    EXPECT_EQ(test::read_file(folder / "larkwell.sqlite"), bytes);
    EXPECT_EQ(test::list_names(folder), names);
  }
}

TEST_F(StorageTest, OldDatabasesUpgradeAfterAFullBackupThatReadsBack) {
  for (int version : {5, 11, 13}) {
    SCOPED_TRACE(version);
    test::Sandbox box;
    const fs::path folder = box.path("data");
    fs::create_directories(folder);
    test::create_fixture_database((folder / "larkwell.sqlite").string(), version);
    {
      auto storage = open_storage(folder, write_backup_zip);
      ASSERT_TRUE(storage.ok()) << storage.message();
      EXPECT_EQ(*storage->connection.user_version(), 16);
      ASSERT_TRUE(require_attachment_root(*storage).ok());
      EXPECT_TRUE(require_attachment_root(*storage)->named);
      auto tasks = list_live_tasks(storage->connection);
      ASSERT_TRUE(tasks.ok()) << tasks.message();
      ASSERT_EQ(tasks->size(), 1u);
      EXPECT_EQ(tasks->front().title, "固定任务");
    }
    // The ZIP copies: before the attachment-name step (which a version-13 database without the
    // named layout still takes) and before the repeat step (below 13); each is a backup the restore
    // accepts, holding the one task.
    std::set<std::string> zips;
    for (const auto& name : test::list_names(folder / "backups"))
      zips.insert(name.substr(0, name.find('-', 16)));
    std::set<std::string> expected = {"larkwell-before-attachment"};
    if (version < 13) expected.insert("larkwell-before-repeat");
    EXPECT_EQ(zips, expected);
    for (const auto& name : test::list_names(folder / "backups")) {
      auto staged = read_backup(folder / "backups" / name);
      ASSERT_TRUE(staged.ok()) << name << ": " << staged.message();
      ASSERT_EQ(staged->records.size(), 1u);
      EXPECT_EQ(staged->records[0].task.id, test::kFixtureTaskId);
    }
    // A second start changes nothing more.
    const auto names = test::list_names(folder / "backups");
    ASSERT_TRUE(open_storage(folder, write_backup_zip).ok());
    EXPECT_EQ(test::list_names(folder / "backups"), names);
  }
}

// A store of every older version the schema has known, opened as a start opens it, reaches the
// current version and serves what every start and command reads: settings, the theme, the stages,
// attachments and repeat rules. The first layout comes with and without a settings table of its
// own; a version-11 store that an earlier release left without one is mended too.
TEST_F(StorageTest, EveryOlderVersionOpensAtTheCurrentOneAndServesEverything) {
  struct Case {
    std::string name;
    int version;
    std::string extra_sql;
  };
  std::vector<Case> cases;
  for (int version = 1; version < kCurrentSchemaVersion; ++version) {
    // Version 12 is only ever the attachment-name upgrade's own mark, set with the attachment
    // index beside the store (its tests open such stores); here it would lack that index.
    if (version == 12) continue;
    cases.push_back({"version " + std::to_string(version), version, ""});
  }
  cases.push_back({"version 1 with a settings table", 1,
                   "CREATE TABLE app_preferences (key TEXT PRIMARY KEY, value TEXT NOT NULL);"});
  cases.push_back({"version 11 without a settings table", 11, "DROP TABLE app_preferences;"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox box;
    const fs::path folder = box.path("data");
    fs::create_directories(folder);
    const std::string database = (folder / "larkwell.sqlite").string();
    test::create_fixture_database(database, c.version);
    if (!c.extra_sql.empty()) test::run_sql(database, c.extra_sql);

    auto storage = open_storage(folder, write_backup_zip);
    ASSERT_TRUE(storage.ok()) << storage.message();
    EXPECT_EQ(*storage->connection.user_version(), 16);
    sqlite::Connection& db = storage->connection;
    EXPECT_TRUE(load_app_settings(db).ok()) << load_app_settings(db).message();
    EXPECT_TRUE(set_theme(db, "dark").ok());
    auto theme = read_theme_preference(db);
    ASSERT_TRUE(theme.ok()) << theme.message();
    EXPECT_EQ(*theme, "dark");
    auto stages = read_workflow_definition(db);
    ASSERT_TRUE(stages.ok()) << stages.message();
    EXPECT_FALSE(stages->stages.empty());
    auto root = require_attachment_root(*storage);
    ASSERT_TRUE(root.ok()) << root.message();
    auto id = save_named_attachment(*root, "bytes", "a.txt");
    ASSERT_TRUE(id.ok()) << id.message();
    auto names = load_attachment_names(*root);
    ASSERT_TRUE(names.ok()) << names.message();
    EXPECT_EQ(names->count(*id), 1u);
    RepeatRule rule;
    rule.unit = RepeatUnit::day;
    rule.interval = 1;
    rule.anchor = "2024-01-02";
    rule.month_day = 2;
    Status stored = store_repeat_rule(db, test::kFixtureTaskId, rule);
    ASSERT_TRUE(stored.ok()) << stored.message();
    auto tasks = list_live_tasks(db);
    ASSERT_TRUE(tasks.ok()) << tasks.message();
    ASSERT_EQ(tasks->size(), 1u);
    EXPECT_TRUE(tasks->front().repeat.has_value());
  }
}

// A run killed while it writes a backup, an automatic backup, an attachment or a data-folder move
// leaves its temporary files; the next start removes them, and only them: a user's files of like
// names beside them stay.
TEST_F(StorageTest, TheNextStartRemovesWhatAKilledRunLeftBehind) {
  test::Sandbox box;
  const fs::path folder = box.path("data"), chosen = box.path("chosen"), tmp = box.path("tmp");
  for (const fs::path& f : {folder, chosen, tmp}) fs::create_directories(f);
  testing::ScopedEnv tmpdir("TMPDIR", tmp.string());
  {
    auto first = open_storage(folder, write_backup_zip);
    ASSERT_TRUE(first.ok()) << first.message();
    auto root = require_attachment_root(*first);
    ASSERT_TRUE(root.ok());
    ASSERT_TRUE(save_named_attachment(*root, std::string(100000, 'a'), "a.bin").ok());
  }
  const fs::path backups = folder / "backups", attachments = folder / "attachments";
  fs::create_directories(backups);
  // Files of the user's own with names like the program's temporary ones.
  const std::vector<fs::path> users = {chosen / ".tmpAbC123", backups / ".tmpXyZ789",
                                       tmp / "larkwell-move-mine00", attachments / ".tmpOwn123"};
  for (const fs::path& f : users) test::write_file(f, "mine");

  struct Case {
    const char* name;
    std::function<void(OpenStorage&)> run;
    fs::path where;
    std::string prefix;
  };
  const Case cases[] = {
      {"a backup export", [&](OpenStorage& s) { (void)export_backup(s, chosen / "b.zip"); }, chosen, ".tmp"},
      {"an automatic backup",
       [&](OpenStorage& s) {
         (void)auto_backup(s,
                           std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()));
       },
       backups, ".tmp"},
      {"an attachment",
       [&](OpenStorage& s) { (void)save_named_attachment(*require_attachment_root(s), "bytes", "b.txt"); },
       attachments, ".tmp"},
      {"a data-folder move",
       [&](OpenStorage& s) {
         (void)apply_directory(s, "storage", box.path("moved-" + std::to_string(::getpid())));
       },
       tmp, "larkwell-move-"},
  };
  auto leftovers = [&](const Case& c) {
    std::set<std::string> found;
    for (const std::string& name : test::list_names(c.where))
      if (name.rfind(c.prefix, 0) == 0 && !std::count(users.begin(), users.end(), c.where / name))
        found.insert(name);
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto storage = open_storage(folder, write_backup_zip);
      if (!storage.ok()) ::_exit(2);
      // Killed at its first write to a file of its own.
      ScopedFileFault kill(0, 0, FileOp::write);
      kill.crash_at(1);
      c.run(*storage);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << status;
    ASSERT_FALSE(leftovers(c).empty()) << "the killed run left nothing to remove";
    ASSERT_TRUE(open_storage(folder, write_backup_zip).ok());
    EXPECT_TRUE(leftovers(c).empty()) << *leftovers(c).begin();
    for (const fs::path& f : users) EXPECT_EQ(test::read_file(f), "mine") << f;
  }
}

// A data-folder move killed part-way (a kill, a power cut): the next start takes back what it
// made in the chosen folder, which a retry then takes, and the store stays whole where it was;
// a move killed once it had written locations.json has made the new folder the store's, which
// stays.
TEST_F(StorageTest, TheNextStartTakesBackWhatACutMoveMade) {
  test::Sandbox box;
  const fs::path folder = box.path("data"), tmp = box.path("tmp");
  fs::create_directories(tmp);
  testing::ScopedEnv tmpdir("TMPDIR", tmp.string());
  {
    auto first = open_storage(folder, write_backup_zip);
    ASSERT_TRUE(first.ok()) << first.message();
    auto root = require_attachment_root(*first);
    ASSERT_TRUE(root.ok());
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
      ASSERT_TRUE(save_named_attachment(*root, std::string(40000, name[0]), name).ok());
    ASSERT_TRUE(update_app_settings(first->connection, {{"theme", "dark"}}).ok());
  }
  // The counted steps of a whole move of a copy of the folder.
  std::vector<FileOp> steps;
  {
    const fs::path copy = box.path("copy");
    fs::copy(folder, copy, fs::copy_options::recursive);
    auto storage = open_storage(copy, write_backup_zip);
    ASSERT_TRUE(storage.ok()) << storage.message();
    ScopedFileFault count;
    ASSERT_TRUE(apply_directory(*storage, "storage", box.path("counted")).ok());
    steps = count.operations();
  }
  auto nth = [&](FileOp op, int which) -> std::uint64_t {  // 1-based; `which` -1: the last
    std::vector<std::uint64_t> at;
    for (std::size_t i = 0; i < steps.size(); ++i)
      if (steps[i] == op) at.push_back(i + 1);
    if (at.empty()) return 0;
    return which < 0 ? at.back() : at.at(static_cast<std::size_t>(which));
  };
  struct Case {
    const char* name;
    std::uint64_t kill_at;
    bool switched;  // locations.json names the new folder
  };
  const Case cases[] = {
      {"after its first folder", nth(FileOp::mkdir, 1) + 1, false},
      {"while copying the attachments", nth(FileOp::write, 6), false},
      {"at its last write", nth(FileOp::write, -1), false},
      {"right after locations.json", nth(FileOp::rename, -1) + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.kill_at, 1u);
    const fs::path chosen = box.path(std::string("chosen-") + std::to_string(c.kill_at));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto storage = open_storage(folder, write_backup_zip);
      if (!storage.ok()) ::_exit(2);
      ScopedFileFault kill;
      kill.crash_at(c.kill_at);
      (void)apply_directory(*storage, "storage", chosen);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << status;
    ASSERT_FALSE(test::list_names(chosen).empty()) << "the cut move made nothing";

    {
      auto next = open_storage(folder, write_backup_zip);
      ASSERT_TRUE(next.ok()) << next.message();
      EXPECT_EQ(load_app_settings(next->connection)->theme, "dark");
      auto root = require_attachment_root(*next);
      ASSERT_TRUE(root.ok()) << root.message();
      EXPECT_EQ(list_attachment_files(*root)->size(), 3u);
      EXPECT_FALSE(fs::exists(folder / "temporaries" / "move") &&
                   !test::list_names(folder / "temporaries" / "move").empty());
      if (c.switched) {
        EXPECT_EQ(next->locations.storage_root, fs::canonical(chosen));
      } else {
        EXPECT_EQ(next->locations.storage_root, std::nullopt);
        EXPECT_EQ(test::list_names(chosen), std::set<std::string>{});
        auto retried = apply_directory(*next, "storage", chosen);
        EXPECT_TRUE(retried.ok()) << retried.message();
      }
    }
    fs::remove(folder / "locations.json");  // back to the first folder, for the next case
  }
}

// The copy of the store's files that a restore keeps where an archive cannot hold the data, killed
// part-way: the next start takes back the partial copy and its snapshot of the database, and a
// copy of the same name then succeeds.
TEST_F(StorageTest, TheNextStartTakesBackACutCopyOfTheStoresFiles) {
  test::Sandbox box;
  const fs::path folder = box.path("data"), tmp = box.path("tmp");
  fs::create_directories(tmp);
  testing::ScopedEnv tmpdir("TMPDIR", tmp.string());
  const fs::path backups = folder / "backups";
  {
    auto first = open_storage(folder, write_backup_zip);
    ASSERT_TRUE(first.ok()) << first.message();
    auto root = require_attachment_root(*first);
    ASSERT_TRUE(root.ok());
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
      ASSERT_TRUE(save_named_attachment(*root, std::string(40000, name[0]), name).ok());
    ASSERT_TRUE(update_app_settings(first->connection, {{"theme", "dark"}}).ok());
  }
  fs::create_directories(backups);
  std::vector<FileOp> steps;
  {
    const fs::path copy = box.path("copy");
    fs::copy(folder, copy, fs::copy_options::recursive);
    auto storage = open_storage(copy, write_backup_zip);
    ASSERT_TRUE(storage.ok()) << storage.message();
    ScopedFileFault count;
    ASSERT_TRUE(copy_store_files(*storage, copy / "backups" / "counted").ok());
    steps = count.operations();
  }
  auto nth = [&](FileOp op, int which) -> std::uint64_t {  // 1-based; `which` -1: the last
    std::vector<std::uint64_t> at;
    for (std::size_t i = 0; i < steps.size(); ++i)
      if (steps[i] == op) at.push_back(i + 1);
    if (at.empty()) return 0;
    return which < 0 ? at.back() : at.at(static_cast<std::size_t>(which));
  };
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"after its folder", nth(FileOp::mkdir, 0) + 1},
      {"while copying the attachments", nth(FileOp::write, -1) - 2},
      {"at its last write", nth(FileOp::write, -1)},
  };
  const fs::path copy = backups / "before-import-cut";
  for (const auto& [name, kill_at] : cases) {
    SCOPED_TRACE(name);
    ASSERT_GT(kill_at, 1u);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto storage = open_storage(folder, write_backup_zip);
      if (!storage.ok()) ::_exit(2);
      ScopedFileFault kill;
      kill.crash_at(kill_at);
      (void)copy_store_files(*storage, copy);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << status;
    ASSERT_TRUE(fs::is_directory(copy)) << "the cut copy made nothing";

    auto next = open_storage(folder, write_backup_zip);
    ASSERT_TRUE(next.ok()) << next.message();
    EXPECT_EQ(test::list_names(backups), std::set<std::string>{});
    EXPECT_EQ(test::list_names(tmp), std::set<std::string>{}) << "the database's snapshot";
    EXPECT_EQ(load_app_settings(next->connection)->theme, "dark");
    auto again = copy_store_files(*next, copy);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(test::list_names(copy / "attachments").size(), test::list_names(folder / "attachments").size());
    fs::remove_all(copy);
  }
}

TEST_F(StorageTest, AnEmptyLeftoverFileIsCreatedAfresh) {
  fs::create_directories(app);
  test::write_file(app / "larkwell.sqlite", "");
  auto storage = open_storage(app, write_backup_zip);
  ASSERT_TRUE(storage.ok()) << storage.message();
  EXPECT_EQ(*storage->connection.user_version(), 16);
}

TEST_F(StorageTest, LocationsFileRefusals) {
  fs::path chosen = sandbox.path("chosen");
  fs::create_directories(chosen);
  test::create_fixture_database((chosen / "larkwell.sqlite").string(), 16);
  const std::string good = locations_json(chosen.string(), (chosen / "shots").string());
  std::string exact = good;
  exact.insert(exact.size() - 1, std::string(16384 - good.size(), ' '));
  ASSERT_EQ(exact.size(), 16384u);

  const struct {
    const char* what;
    std::string json;
    std::string message;  // empty: opens
  } cases[] = {
      {"exactly the limit", exact, ""},
      {"one byte too many", exact + " ", "本地目录配置过大，已保留原文件"},
      {"no storage root member",
       "{\"dataDirectory\":\"" + chosen.string() + "\",\"screenshotDirectory\":\"/x\"}", ""},
      {"white space around", "\r\n\t " + good + " \n", ""},
      {"byte-order mark", "\xEF\xBB\xBF" + good, "本地目录配置损坏，已保留原文件"},
      {"extra member", good.substr(0, good.size() - 1) + ",\"theme\":\"dark\"}",
       "本地目录配置损坏，已保留原文件"},
      {"repeated member", good.substr(0, good.size() - 1) + ",\"storageRoot\":null}",
       "本地目录配置损坏，已保留原文件"},
      {"missing member", "{\"dataDirectory\":\"/x\"}", "本地目录配置损坏，已保留原文件"},
      {"wrong type", "{\"dataDirectory\":1,\"screenshotDirectory\":\"/x\"}",
       "本地目录配置损坏，已保留原文件"},
      {"trailing text", good + "x", "本地目录配置损坏，已保留原文件"},
      {"not JSON", "dataDirectory=/x", "本地目录配置损坏，已保留原文件"},
      {"relative data", locations_json("data", "/x"), "本地目录配置无效，已保留原文件"},
      {"empty data", locations_json("", "/x"), "本地目录配置无效，已保留原文件"},
      {"empty root", locations_json("/r/数据", "/r/附件", "\"\""), "本地目录配置无效，已保留原文件"},
      {"root with another data folder", locations_json("/r/data", "/r/附件", "\"/r\""),
       "本地目录配置无效，已保留原文件"},
      {"moved database", locations_json(sandbox.path("empty").string(), "/x"),
       "选择的数据目录或数据库已被移动，请恢复原位置后重启；不会创建空库覆盖记录"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_locations(c.json);
    auto storage = open_storage(app, write_backup_zip);
    if (c.message.empty()) {
      EXPECT_TRUE(storage.ok()) << storage.message();
    } else {
      ASSERT_FALSE(storage.ok());
      EXPECT_EQ(storage.message(), c.message);
    }
    EXPECT_EQ(test::read_file(app / "locations.json"), c.json);
  }
  EXPECT_FALSE(fs::exists(sandbox.path("empty/larkwell.sqlite")));
  // The reader names the field itself, also for a repeat.
  EXPECT_EQ(
      parse_locations(R"({"dataDirectory":"/a","screenshotDirectory":"/b","dataDirectory":"/c"})").message(),
      "duplicate field `dataDirectory`");
  EXPECT_EQ(parse_locations("[]").message(), "invalid type: a sequence, expected struct Locations");
}

TEST_F(StorageTest, UnreadableLocationsFile) {
  fs::create_directories(app / "locations.json");
  auto storage = open_storage(app, write_backup_zip);
  ASSERT_FALSE(storage.ok());
  EXPECT_EQ(storage.message(), "Is a directory (os error 21)");
}

TEST_F(StorageTest, StorageRootLayoutWithATrailingSeparator) {
  fs::path root = sandbox.path("我的资料");
  fs::create_directories(root / "数据");
  test::create_fixture_database((root / "数据/larkwell.sqlite").string(), 16);
  write_locations(
      locations_json((root / "数据").string() + "/", (root / "附件").string(), "\"" + root.string() + "/\""));
  auto zip = [](OpenStorage&, const fs::path& path) -> Status {
    test::write_file(path, "zip");
    return {};
  };
  auto storage = open_storage(app, zip);
  ASSERT_TRUE(storage.ok()) << storage.message();
  EXPECT_FALSE(data_directory_is_default(*storage));
  EXPECT_EQ(auto_backup_directory(*storage), fs::path(root.string() + "/") / "自动备份");
  EXPECT_EQ(require_attachment_root(*storage)->folder, root / "附件");
  EXPECT_EQ(*location_for_kind(*storage, "storage"), fs::path(root.string() + "/"));

  EXPECT_FALSE(root_layout_mismatch("/r//数据/", "/r/./附件", "/r"));
  EXPECT_TRUE(root_layout_mismatch("/r/数据", "/r/附件", "r"));
  EXPECT_TRUE(root_layout_mismatch("/r/Data", "/r/附件", "/r"));
  EXPECT_TRUE(root_layout_mismatch("/R/数据", "/r/附件", "/r"));
}

TEST_F(StorageTest, AttachmentFolderFailureDoesNotStopTheOpening) {
  fs::create_directories(app);
  test::write_file(app / "attachments", "a file where the folder belongs");
  auto storage = open_storage(app, write_backup_zip);
  ASSERT_TRUE(storage.ok()) << storage.message();
  auto root = require_attachment_root(*storage);
  ASSERT_FALSE(root.ok());
  EXPECT_THAT(root.message(), StartsWith("无法创建截图目录："));
}

TEST_F(StorageTest, WritingTheLocationsFile) {
  fs::create_directories(app);
  Locations plain{"/data/我的", "/data/我的/attachments", std::nullopt};
  ASSERT_TRUE(write_locations_file(app, plain).ok());
  EXPECT_EQ(test::read_file(app / "locations.json"),
            "{\n  \"dataDirectory\": \"/data/我的\",\n  \"screenshotDirectory\": "
            "\"/data/我的/attachments\",\n  \"storageRoot\": null\n}");
  Locations rooted{"/r/数据", "/r/附件", fs::path("/r/\"q\"\\")};
  ASSERT_TRUE(write_locations_file(app, rooted).ok());
  EXPECT_EQ(test::read_file(app / "locations.json"),
            "{\n  \"dataDirectory\": \"/r/数据\",\n  \"screenshotDirectory\": \"/r/附件\",\n"
            "  \"storageRoot\": \"/r/\\\"q\\\"\\\\\"\n}");
  auto back = parse_locations(test::read_file(app / "locations.json"));
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->storage_root, rooted.storage_root);
  EXPECT_EQ(test::list_names(app), (std::set<std::string>{"locations.json"}));

  Locations bad{fs::path(std::string("/x\xff")), "/y", std::nullopt};
  auto refused = write_locations_file(app, bad);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "path contains invalid UTF-8 characters");
}

// The database file is lost (emptied by a copy tool's crash or a repair, or removed) while the
// attachments, their index and the automatic backups stay: the start makes a new store that takes
// the attachment folder up as it is, says so and where the backups are, and the person's own
// backup restores into it, attachments and all.
TEST(StorageLost, ANewStoreTakesItsOwnBackupsBack) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& database)> lose;
  };
  const Case cases[] = {
      {"emptied", [](const fs::path& db) { fs::resize_file(db, 0); }},
      {"removed", [](const fs::path& db) { fs::remove(db); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::DataFolder data;
    const std::string attachment = data.add_attachment("the report's bytes", "report.pdf");
    data.add_task({{"title", std::string("call back")}, {"attachment_paths", "[\"" + attachment + "\"]"}});
    auto backup = run_auto_backup_on(
        data.store(), std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()), true);
    ASSERT_TRUE(backup.ok()) << backup.message();
    data.close();
    c.lose(data.folder() / "larkwell.sqlite");

    auto opened = open_storage(data.folder(), write_backup_zip);
    ASSERT_TRUE(opened.ok()) << opened.message();
    OpenStorage& store = *opened;
    EXPECT_EQ(store.start_notice,
              "没有找到原有的任务数据库（文件缺失或为空），已新建空白资料。自动备份保存在 " +
                  (store.app_data_dir / "backups").string() + "，可在设置的“备份与恢复”中选择恢复。");
    auto root = require_attachment_root(store);
    ASSERT_TRUE(root.ok()) << root.message();
    EXPECT_TRUE(root->named);
    EXPECT_TRUE(list_visible_tasks(store.connection)->empty());
    EXPECT_TRUE(export_backup(store, data.folder().parent_path() / (std::string(c.what) + ".zip")).ok());

    auto staged = read_backup(backup->path);
    ASSERT_TRUE(staged.ok()) << staged.message();
    auto restored = import_backup(store, std::move(staged).value());
    ASSERT_TRUE(restored.ok()) << restored.message();
    auto tasks = list_visible_tasks(store.connection);
    ASSERT_TRUE(tasks.ok() && tasks->size() == 1u);
    EXPECT_EQ(tasks->front().title, "call back");
    ASSERT_EQ(tasks->front().attachment_paths.size(), 1u);
    EXPECT_EQ(*read_attachment_bytes(*root, tasks->front().attachment_paths.front()), "the report's bytes");
  }
}

// A first start says nothing: there was no store to lose.
TEST(StorageLost, AFirstStartHasNothingToTell) {
  test::Sandbox box;
  auto opened = open_storage(box.path("data"), write_backup_zip);
  ASSERT_TRUE(opened.ok()) << opened.message();
  EXPECT_EQ(opened->start_notice, "");
}

// The data folder takes no writes (a disk remounted read-only after an error, or a full disk):
// the tasks are still read and exported, every write is refused with the store's text, and
// nothing of the data changes. A database closed in order has no -shm for a read-only opening;
// one whose run was killed still has its -wal and -shm.
TEST(StorageWithoutWrites, TheTasksAreReadAndExported) {
  enum class Trouble { read_only, full };
  struct Case {
    const char* what;
    Trouble trouble;
    bool killed;
  };
  const Case cases[] = {
      {"read-only after an orderly exit", Trouble::read_only, false},
      {"read-only after a kill", Trouble::read_only, true},
      {"full after an orderly exit", Trouble::full, false},
      {"full after a kill", Trouble::full, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::DataFolder data;
    const std::string attachment = data.add_attachment("the report's bytes", "report.pdf");
    data.add_task({{"title", std::string("call back")}, {"attachment_paths", "[\"" + attachment + "\"]"}});
    data.add_task({{"title", std::string("send the quote")}});
    fs::path folder = data.folder();
    if (c.killed) {
      // The files as a kill leaves them: copied while the store is open.
      folder = data.folder().parent_path() / "killed";
      fs::copy(data.folder(), folder, fs::copy_options::recursive);
      ASSERT_TRUE(fs::exists(folder / "larkwell.sqlite-shm"));
    }
    data.close();
    const std::string bytes = test::read_file(folder / "larkwell.sqlite");
    const fs::path exported = data.folder().parent_path() / (std::string(c.what) + ".zip");
    {
      std::optional<test::ReadOnlyTree> read_only;
      std::optional<test::NoRoomToGrow> full;
      if (c.trouble == Trouble::read_only) {
        read_only.emplace(folder);
        ASSERT_TRUE(read_only->refuses_writes()) << "the folder still takes writes: this run checks nothing";
      } else {
        full.emplace();
      }
      auto opened = open_storage(folder, write_backup_zip);
      ASSERT_TRUE(opened.ok()) << opened.message();
      OpenStorage& store = *opened;
      auto tasks = list_visible_tasks(store.connection);
      ASSERT_TRUE(tasks.ok()) << tasks.message();
      EXPECT_EQ(tasks->size(), 2u);
      ASSERT_TRUE(load_app_settings(store.connection).ok());
      EXPECT_EQ(store.start_notice,
                "数据目录现在无法写入（只读或磁盘已满），任务只能查看和导出，修改不会保存。请检查磁盘空间和目"
                "录权限后重新启动软件。");

      auto written = update_app_settings(store.connection, {{"theme", "dark"}});
      ASSERT_FALSE(written.ok());
      EXPECT_THAT(written.message(), StartsWith("本地数据操作失败，请检查磁盘空间和目录权限："));
      EXPECT_EQ(load_app_settings(store.connection)->theme, "system");

      if (full) full->end();  // the export goes to another disk
      auto counts = export_backup(store, exported);
      ASSERT_TRUE(counts.ok()) << counts.message();
      EXPECT_EQ(counts->attachment_count, 1u);
    }
    auto staged = read_backup(exported);
    ASSERT_TRUE(staged.ok()) << staged.message();
    EXPECT_EQ(count_live_backup_records(*staged), 2u);
    EXPECT_EQ(staged->present_names.size(), 1u);
    if (!c.killed) {
      EXPECT_EQ(test::read_file(folder / "larkwell.sqlite"), bytes);
    }
    // Once the disk is well again, the store is the one it was.
    auto again = open_storage(folder, write_backup_zip);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(again->start_notice, "");
    EXPECT_EQ(list_visible_tasks(again->connection)->size(), 2u);
  }
}

}  // namespace
}  // namespace larkwell
