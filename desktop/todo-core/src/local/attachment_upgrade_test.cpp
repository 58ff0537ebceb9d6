#include "local/attachment_upgrade.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/writer.h"
#include "attachments/named.h"
#include "base/fs.h"
#include "base/test_support/file_modes.h"
#include "local/database.h"
#include "test_support/fixture_databases.h"
#include "test_support/sandbox.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kA = "0a8fad5b-d9cb-469f-a165-70867728950e.xlsx";
const std::string kB = "0b8fad5b-d9cb-469f-a165-70867728950e.xlsx";
const std::string kC = "0c8fad5b-d9cb-469f-a165-70867728950e.png";
const std::string kD = "0d8fad5b-d9cb-469f-a165-70867728950e";  // named only, file missing

Status fake_zip(OpenStorage&, const fs::path& path) {
  test::write_file(path, "PK-fake");
  return {};
}

// A data folder at version 14 in the plain layout with three attachment files and a names file.
class AttachmentUpgradeTest : public ::testing::Test {
 protected:
  test::Sandbox sandbox;
  fs::path app = sandbox.path("data");
  fs::path shots = app / "attachments";
  const std::map<std::string, std::string> contents = {
      {kA, "first quote"}, {kB, "second quote"}, {kC, "\x89PNG\r\n\x1a\npicture"}};

  void SetUp() override {
    fs::create_directories(shots);
    test::create_fixture_database((app / "larkwell.sqlite").string(), 16);
    for (const auto& [id, bytes] : contents) test::write_file(shots / id, bytes);
    test::write_file(shots / "attachment-names.json", "{\"" + kA +
                                                          "\":{\"name\":\"报价.xlsx\",\"size\":11},\"" + kB +
                                                          "\":{\"name\":\"报价.xlsx\",\"size\":12},\"" + kD +
                                                          "\":{\"name\":\"gone\",\"size\":5}}");
  }

  // Every attachment is reachable by its id, under exactly one file, with its bytes.
  void expect_consistent(const AttachmentRoot& root) {
    for (const auto& [id, bytes] : contents) {
      auto read = read_attachment_bytes(root, id);
      ASSERT_TRUE(read.ok()) << id << ": " << read.message();
      EXPECT_EQ(*read, bytes) << id;
    }
    std::multiset<std::string> payloads;
    for (const auto& name : test::list_names(root.folder)) {
      if (name.rfind(".tmp", 0) == 0 || name == "attachment-names.json" || name[0] == '.') continue;
      payloads.insert(test::read_file(root.folder / name));
    }
    for (const auto& [id, bytes] : contents) EXPECT_EQ(payloads.count(bytes), 1u) << id;
  }

  Result<OpenStorage> start() { return open_storage(app, fake_zip); }
};

TEST_F(AttachmentUpgradeTest, ANewEmptyDataFolderNeedsNoCopies) {
  test::Sandbox box;
  auto storage = open_storage(box.path("fresh"), write_backup_zip);
  ASSERT_TRUE(storage.ok()) << storage.message();
  auto root = require_attachment_root(*storage);
  ASSERT_TRUE(root.ok()) << root.message();
  EXPECT_TRUE(root->named);
  for (const auto& name : test::list_names(box.path("fresh")))
    EXPECT_EQ(name.find("attachment-names-v12"), std::string::npos) << name;
  EXPECT_FALSE(fs::exists(box.path("fresh/backups")));
}

TEST_F(AttachmentUpgradeTest, AnExistingFolderMovesToTheNamedLayoutWithItsCopies) {
  auto storage = start();
  ASSERT_TRUE(storage.ok()) << storage.message();
  auto root = require_attachment_root(*storage);
  ASSERT_TRUE(root.ok()) << root.message();
  ASSERT_TRUE(root->named);
  expect_consistent(*root);
  auto names = test::list_names(shots);
  EXPECT_TRUE(names.count("报价.xlsx"));
  EXPECT_TRUE(names.count("报价 (2).xlsx"));
  EXPECT_TRUE(names.count(kC));  // no name: keeps its id
  EXPECT_FALSE(names.count(kA));
  EXPECT_EQ(load_attachment_names(*root)->at(kD), (AttachmentMeta{"gone", 5}));
  EXPECT_EQ(*storage->connection.user_version(), 16);
  EXPECT_EQ(*storage->connection.query_optional_text(
                "SELECT group_concat(key) FROM app_preferences WHERE key LIKE 'attachment%'"),
            "attachment_names_v12_complete");

  int sqlite_copies = 0, json_copies = 0;
  std::string token;
  for (const auto& name : test::list_names(app)) {
    if (name.rfind("larkwell-before-attachment-names-v12-", 0) != 0) continue;
    token = name.substr(37, 36);
    sqlite_copies += name.size() > 7 && name.substr(name.size() - 7) == ".sqlite";
    json_copies += name.size() > 5 && name.substr(name.size() - 5) == ".json";
  }
  EXPECT_EQ(sqlite_copies, 1);
  EXPECT_EQ(json_copies, 1);
  EXPECT_TRUE(fs::exists(app / "backups" / ("larkwell-before-attachment-names-v12-" + token + ".zip")));

  // The next start takes the quick path and changes nothing.
  auto before = test::list_names(shots);
  storage = start();
  ASSERT_TRUE(storage.ok());
  EXPECT_TRUE(require_attachment_root(*storage)->named);
  EXPECT_EQ(test::list_names(shots), before);
}

// Each operation is interrupted in a child of its own, which makes this the slowest test by far: it
// runs in shards (operation n goes to shard n % kInterruptionShards) that CTest runs side by side.
constexpr std::uint64_t kInterruptionShards = 8;

class AttachmentUpgradeInterruption : public AttachmentUpgradeTest,
                                      public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(AttachmentUpgradeInterruption, EveryInterruptionIsSettledAtTheNextStart) {
  // Count the file operations of one whole upgrade.
  std::uint64_t total = 0;
  {
    test::Sandbox box;
    fs::copy(app, box.path("data"), fs::copy_options::recursive);
    ScopedFileFault count;
    ASSERT_TRUE(open_storage(box.path("data"), fake_zip).ok());
    total = count.count();
  }
  ASSERT_GT(total, 10u);
  for (std::uint64_t n = 1; n <= total; ++n) {
    if (n % kInterruptionShards != GetParam()) continue;
    for (bool crash : {true, false}) {
      SCOPED_TRACE("operation " + std::to_string(n) + (crash ? " crashes" : " fails"));
      test::Sandbox box;
      fs::path folder = box.path("data");
      fs::copy(app, folder, fs::copy_options::recursive);
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ScopedFileFault fault(crash ? 0 : n, EIO);
        if (crash) fault.crash_at(n);
        auto storage = open_storage(folder, fake_zip);
        ::_exit(storage.ok() ? 0 : 1);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));

      auto storage = open_storage(folder, fake_zip);
      ASSERT_TRUE(storage.ok()) << storage.message();
      auto root = require_attachment_root(*storage);
      if (!root.ok()) {
        // The one state the layout refuses to guess about: a copy moved into place whose row was
        // not yet confirmed. Everything is kept for the user to restore.
        EXPECT_THAT(root.message(), HasSubstr("目标文件的创建尚未确认"));
        for (const auto& [id, bytes] : contents)
          EXPECT_EQ(test::read_file(folder / "attachments" / id), bytes);
        continue;
      }
      EXPECT_TRUE(root->named);
      EXPECT_EQ(*storage->connection.user_version(), 16);
      expect_consistent(*root);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, AttachmentUpgradeInterruption,
                         ::testing::Range<std::uint64_t>(0, kInterruptionShards));

TEST_F(AttachmentUpgradeTest, EveryAttemptSavesAFreshSetOfCopiesUnderItsOwnToken) {
  test::write_file(shots / kC, "");  // an empty legacy file stops every attempt
  const std::string prefix = "larkwell-before-attachment-names-v12-";
  auto tokens_in = [&](const fs::path& folder, const std::string& extension) {
    std::set<std::string> tokens;
    for (const auto& name : test::list_names(folder)) {
      if (name.rfind(prefix, 0) == 0 && name.ends_with(extension))
        tokens.insert(name.substr(prefix.size(), 36));
    }
    return tokens;
  };
  for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    auto storage = start();
    ASSERT_TRUE(storage.ok()) << storage.message();
    EXPECT_THAT(require_attachment_root(*storage).message(),
                HasSubstr("旧附件为空或超过64MB，升级已停止；已回退原附件布局，升级前副本已保留"));
    // The same data every time, and still one new token and one new set per attempt.
    const auto zips = tokens_in(app / "backups", ".zip");
    EXPECT_EQ(zips.size(), attempt);
    EXPECT_EQ(tokens_in(app, ".sqlite"), zips);
    EXPECT_EQ(tokens_in(app, ".json"), zips);
  }
}

TEST_F(AttachmentUpgradeTest, ASecondConnectionKeepsTheUpgradeAway) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((app / "larkwell.sqlite").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto before = test::list_names(shots);
  auto storage = start();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_TRUE(storage.ok()) << storage.message();
  EXPECT_THAT(require_attachment_root(*storage).message(), HasSubstr("资料正在使用，附件升级未执行："));
  EXPECT_EQ(test::list_names(shots), before);
}

TEST_F(AttachmentUpgradeTest, StateTableRefusals) {
  const struct {
    const char* what;
    std::string sql;
    std::string message;
  } cases[] = {
      {"token that is no UUID", "INSERT INTO app_preferences VALUES('attachment_names_v12_pending','x')",
       "附件升级记录无效，原文件已保留"},
      {"different plan-started token",
       "INSERT INTO app_preferences VALUES('attachment_names_v12_pending',"
       "'11111111-1111-4111-8111-111111111111');"
       "INSERT INTO app_preferences VALUES('attachment_names_v12_plan_started',"
       "'22222222-2222-4222-8222-222222222222')",
       "附件升级阶段记录不匹配，原文件已保留"},
      {"plan started but index missing",
       "INSERT INTO app_preferences VALUES('attachment_names_v12_pending',"
       "'11111111-1111-4111-8111-111111111111');"
       "INSERT INTO app_preferences VALUES('attachment_names_v12_plan_started',"
       "'11111111-1111-4111-8111-111111111111')",
       "附件升级计划索引缺失，已保留版本与全部文件；请恢复升级前完整副本"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::Sandbox box;
    fs::path folder = box.path("data");
    fs::copy(app, folder, fs::copy_options::recursive);
    test::run_sql((folder / "larkwell.sqlite").string(), c.sql);
    auto storage = open_storage(folder, fake_zip);
    ASSERT_TRUE(storage.ok()) << storage.message();
    EXPECT_EQ(require_attachment_root(*storage).message(), c.message);
    for (const auto& [id, bytes] : contents) EXPECT_EQ(test::read_file(folder / "attachments" / id), bytes);
  }
  fs::create_directories(shots / ".larkwell-attachments.sqlite");  // an index that is no file
  auto storage = start();
  ASSERT_TRUE(storage.ok());
  EXPECT_EQ(require_attachment_root(*storage).message(), "发现未匹配资料版本的附件索引，原文件已保留");
}

TEST_F(AttachmentUpgradeTest, OlderDatabasesUpgradeAtStartUpWithEveryCopy) {
  fs::remove(app / "larkwell.sqlite");
  test::create_fixture_database((app / "larkwell.sqlite").string(), 11);
  auto storage = start();
  ASSERT_TRUE(storage.ok()) << storage.message();
  EXPECT_TRUE(require_attachment_root(*storage)->named);
  EXPECT_EQ(*storage->connection.user_version(), 16);
  int zips = 0;
  for (const auto& name : test::list_names(app / "backups")) {
    zips += name.rfind("larkwell-before-repeat-v13-", 0) == 0;
    zips += name.rfind("larkwell-before-attachment-names-v12-", 0) == 0;
  }
  EXPECT_EQ(zips, 2);
}

// A folder that an older version left with its database open to others (0644; its attachments
// were already the user's alone): the start that upgrades it closes the database to others and
// writes every copy and backup, and the folders it makes, for the user alone.
TEST_F(AttachmentUpgradeTest, AnUpgradeClosesTheOldDatabaseAndWritesItsBackupsPrivately) {
  fs::remove(app / "larkwell.sqlite");
  test::create_fixture_database((app / "larkwell.sqlite").string(), 11);
  fs::permissions(app / "larkwell.sqlite", fs::perms(0644));
  fs::permissions(app, fs::perms(0700));
  fs::permissions(shots, fs::perms(0700));
  for (const auto& name : test::list_names(shots)) fs::permissions(shots / name, fs::perms(0600));
  ASSERT_EQ(testing::entries_not_private(app), std::vector<std::string>{"larkwell.sqlite 0644"});

  testing::ScopedUmask umask(022);
  auto private_zip = [](OpenStorage&, const fs::path& path) { return write_new_file(path, "PK-fake", 0600); };
  auto storage = open_storage(app, private_zip);
  ASSERT_TRUE(storage.ok()) << storage.message();
  ASSERT_TRUE(require_attachment_root(*storage)->named);
  ASSERT_EQ(*storage->connection.user_version(), 16);

  // Looked at while the store is open, so the -wal and -shm files are there.
  ASSERT_TRUE(fs::exists(app / "larkwell.sqlite-wal"));
  ASSERT_EQ(test::list_names(app / "backups").size(), 2u);
  int copies = 0;
  for (const auto& name : test::list_names(app)) copies += name.rfind("larkwell-before-", 0) == 0;
  EXPECT_GE(copies, 3) << "the before-copies of the attachment, repeat and workflow steps";
  EXPECT_EQ(testing::entries_not_private(app), std::vector<std::string>{});
}

}  // namespace
}  // namespace larkwell
