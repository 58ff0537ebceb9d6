// The reads of the task lists on readers of their own, over a real store: while one runs, other
// reads and the store's jobs go on, and each read answers one state of the store whole, also
// across a write, a data-folder move and a restore.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "archive/restore.h"
#include "archive/writer.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "local/directory_move.h"
#include "platform/app.h"
#include "store/list.h"
#include "test_support/platform_test_env.h"
#include "test_support/sync_device.h"

namespace larkwell {
namespace {

// Long enough for any machine; a read or job still waiting then waits on a lock it should not.
constexpr auto kPatience = std::chrono::seconds(60);

Result<std::string> visible_list(sqlite::Connection& db) {
  std::string out;
  LARKWELL_TRY_STATUS(write_visible_tasks_json(db, out));
  return out;
}

// The titles of a list's answer, each once.
std::set<std::string> titles_of(const Result<std::string>& answer) {
  std::set<std::string> titles;
  if (!answer.ok()) {
    ADD_FAILURE() << answer.message();
    return titles;
  }
  for (const auto& task : platform::Json::parse(answer.value()))
    titles.insert(task["title"].get<std::string>());
  return titles;
}

// A read stopped once it has its reader, until it is let go.
struct HeldRead {
  std::promise<void> started;
  std::promise<void> go;
  std::future<Result<std::string>> answer;

  Result<std::string> finish() {
    let_go();
    return answer.get();
  }
  // Also when a check failed first: the read's thread is waited for as the answer goes.
  ~HeldRead() { let_go(); }

 private:
  void let_go() {
    if (!gone) go.set_value();
    gone = true;
  }
  bool gone = false;
};

class StoreReadersTest : public ::testing::Test {
 protected:
  platform::test::TempHome home;
  test::SyncDevice device{home.root() / "data"};
  std::set<std::string> first_titles;

  void SetUp() override {
    for (int i = 0; i < 30; ++i)
      first_titles.insert(device.create("第 " + std::to_string(i) + " 件事").title);
  }

  StorageState& state() { return device.storage(); }

  Result<std::string> list() { return read_store_rows(state(), visible_list); }

  std::unique_ptr<HeldRead> hold_read() {
    auto held = std::make_unique<HeldRead>();
    HeldRead* h = held.get();
    std::future<void> started = h->started.get_future();
    std::shared_future<void> go = h->go.get_future().share();
    h->answer = std::async(std::launch::async, [this, h, go] {
      return read_store_rows(state(), [&](sqlite::Connection& db) {
        h->started.set_value();
        go.wait();
        return visible_list(db);
      });
    });
    started.wait();
    return held;
  }

  // Runs `work` as a job under the store lock on another thread; fails the test when it does not
  // end in time, as it would not if it waited for a held read.
  void job(const std::function<Status(OpenStorage&)>& work) {
    auto done = std::async(std::launch::async, [&] { return with_storage(state(), work); });
    ASSERT_EQ(done.wait_for(kPatience), std::future_status::ready) << "the job waited for a read";
    Status status = done.get();
    ASSERT_TRUE(status.ok()) << status.message();
  }

  // Every task retitled in one statement, so in one transaction.
  static Status retitle_all(OpenStorage& store, const std::string& title) {
    return store.connection.execute(
        "UPDATE todo_tasks SET title = '" + title +
        "', updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), version = version + 1");
  }
};

TEST_F(StoreReadersTest, ReadsGoOnBesideAHeldReadWhichAnswersTheStoreAsItStoodWhenItBegan) {
  auto held = hold_read();
  auto beside = std::async(std::launch::async, [&] { return list(); });
  ASSERT_EQ(beside.wait_for(kPatience), std::future_status::ready) << "the read waited for another";
  EXPECT_EQ(titles_of(beside.get()), first_titles);

  job([](OpenStorage& store) { return retitle_all(store, "改过的标题"); });
  EXPECT_EQ(titles_of(held->finish()), first_titles);
  EXPECT_EQ(titles_of(list()), std::set<std::string>{"改过的标题"});
}

TEST_F(StoreReadersTest, ADataFolderMoveLeavesTheOldFilesReadersAndTheNextReadFollowsIt) {
  auto held = hold_read();
  job([&](OpenStorage& store) -> Status {
    LARKWELL_TRY_STATUS(apply_directory(store, "data", home.root() / "moved"));
    return retitle_all(store, "搬家后改的");
  });
  EXPECT_EQ(titles_of(held->finish()), first_titles);
  // The held reader of the old file closed as its read ended, and none of it stays idle.
  EXPECT_EQ(state().readers.open_count(), 0u);
  EXPECT_EQ(titles_of(list()), std::set<std::string>{"搬家后改的"});
  EXPECT_EQ(state().readers.open_count(), 1u);
}

TEST_F(StoreReadersTest, ARestoreDuringAReadIsSeenByTheNextReadWhole) {
  const auto archive = home.root() / "backup.zip";
  job([&](OpenStorage& store) { return write_backup_zip(store, archive); });
  job([](OpenStorage& store) { return retitle_all(store, "备份之后改的"); });

  auto held = hold_read();
  job([&](OpenStorage& store) -> Status {
    LARKWELL_TRY(StagedBackup backup, read_backup(archive));
    LARKWELL_TRY_STATUS(import_backup(store, std::move(backup)));
    return {};
  });
  EXPECT_EQ(titles_of(held->finish()), std::set<std::string>{"备份之后改的"});
  EXPECT_EQ(titles_of(list()), first_titles);
}

TEST_F(StoreReadersTest, AReadThatEndsAbnormallyLeavesTheStoreUsable) {
  Result<std::string> thrown = run_blocking_command([&] {
    return read_store_rows(state(), [](sqlite::Connection&) -> Result<std::string> {
      throw std::runtime_error("out of memory");
    });
  });
  EXPECT_EQ(thrown.message(), "本地数据操作未完成");
  EXPECT_FALSE(state().slot.poisoned());
  EXPECT_EQ(state().readers.open_count(), 0u);
  EXPECT_EQ(titles_of(list()), first_titles);
}

TEST(StoreReaders, AStoreThatIsNotThereIsAnsweredWithoutReading) {
  platform::test::TempHome home;
  test::SyncDevice broken(home.root() / "data");
  broken.storage().slot.mark_poisoned();
  StorageState unopened(StorageSlot(std::in_place_type<std::string>, "无法打开本地目录：权限不足"));
  struct Case {
    StorageState* state;
    const char* message;
  };
  for (const Case& c :
       {Case{&unopened, "无法打开本地目录：权限不足"}, Case{&broken.storage(), "数据操作中断，请重启软件"}}) {
    bool read = false;
    Result<std::string> answer = read_store_rows(*c.state, [&](sqlite::Connection& db) {
      read = true;
      return visible_list(db);
    });
    EXPECT_EQ(answer.message(), c.message);
    EXPECT_FALSE(read) << c.message;
  }
}

}  // namespace
}  // namespace larkwell
