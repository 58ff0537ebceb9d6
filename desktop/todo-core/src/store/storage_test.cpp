#include "store/storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace larkwell {
namespace {

// What a transaction shows its watcher: the rows it sees before the COMMIT, from inside or outside
// the transaction, and a COMMIT that failed.
struct Watcher final : sqlite::Connection::CommitWatcher {
  std::vector<std::string> seen;
  void before_commit(sqlite::Connection& db) override {
    auto rows = db.query_int64("SELECT count(*) FROM child");
    seen.push_back(std::to_string(rows.ok() ? *rows : -1) + (db.in_transaction() ? " inside" : " outside"));
  }
  void commit_failed() override { seen.push_back("failed"); }
};

TEST(InTransaction, TellsTheWatcherBeforeEachCommitAndWhenOneFails) {
  auto db = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db.ok()) << db.message();
  ASSERT_TRUE(db->execute("PRAGMA foreign_keys=ON; CREATE TABLE parent (id INTEGER PRIMARY KEY); "
                          "CREATE TABLE child (parent INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY "
                          "DEFERRED)")
                  .ok());
  Watcher watcher;
  db->set_commit_watcher(&watcher);
  auto run = [&](const char* sql) { return in_transaction(*db, [&] { return db->execute(sql); }); };
  EXPECT_TRUE(run("INSERT INTO parent VALUES (1); INSERT INTO child VALUES (1)").ok());
  // A row without its parent passes its statement and fails the COMMIT.
  EXPECT_FALSE(run("INSERT INTO child VALUES (2)").ok());
  // A body that fails is taken back before any COMMIT.
  EXPECT_FALSE(run("INSERT INTO child VALUES (1); SELECT no_such_function()").ok());
  EXPECT_EQ(watcher.seen, (std::vector<std::string>{"1 inside", "2 inside", "failed"}));
  EXPECT_EQ(*db->query_int64("SELECT count(*) FROM child"), 1);
  // A connection moved into another is watched by no one.
  sqlite::Connection moved = std::move(*db);
  EXPECT_EQ(moved.commit_watcher(), nullptr);
}

}  // namespace
}  // namespace larkwell
