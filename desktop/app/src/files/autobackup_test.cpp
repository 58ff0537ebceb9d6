// The automatic backup thread on a real store, driven by the test clock: a run that fails is
// shown to the person through the windows' error path once, not at every later run.
#include "files/autobackup.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "kit/commands.h"
#include "kit/storage_state.h"
#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

using platform::Json;

class AutoBackupThread : public ::testing::Test {
 protected:
  void SetUp() override {
    running =
        std::make_unique<platform::InProcessApp>(testing::program_spec_over_store(home.root() / "data"));
    ASSERT_TRUE(running->build_result().ok()) << running->build_result().message();
    client = std::make_unique<platform::HeadlessClient>(running->client());
  }
  void TearDown() override {
    thread = {};
    running.reset();
  }

  void start() {
    platform::App& app = running->app();
    thread = std::jthread([this, &app](std::stop_token stop) {
      auto_backup_thread(app, stop, [this](const Result<BackupNowResult>& done) {
        std::lock_guard lock(mutex);
        outcomes.push_back(done.ok() ? std::string() : done.message());
        ran.notify_all();
      });
    });
  }
  // Moves the clock on once the thread sleeps, and waits for the run that this wakes.
  std::string next_run(std::chrono::seconds step) {
    std::size_t before;
    {
      std::lock_guard lock(mutex);
      before = outcomes.size();
    }
    clock.wait_for_sleepers(1);
    clock.advance(step);
    std::unique_lock lock(mutex);
    EXPECT_TRUE(ran.wait_for(lock, std::chrono::seconds(30), [&] { return outcomes.size() > before; }));
    return outcomes.empty() ? std::string("no run") : outcomes.back();
  }

  platform::test::TempHome home;
  ScopedTestClock clock{std::chrono::system_clock::now()};
  std::unique_ptr<platform::InProcessApp> running;
  std::unique_ptr<platform::HeadlessClient> client;
  std::mutex mutex;
  std::condition_variable ran;
  std::vector<std::string> outcomes;
  std::jthread thread;
};

TEST_F(AutoBackupThread, AFailedRunReachesTheWindowsOncePerReason) {
  // A row no backup takes, as a sync used to store one.
  auto broken = with_storage(running->app(), [](OpenStorage& s) {
    return s.connection.execute(
        "INSERT INTO todo_tasks (id, customer_name, title, note, status, received_at, created_at, "
        "updated_at, "
        "due_at) VALUES ('5d6c1f0e-8a2b-4c3d-9e4f-a1b2c3d4e5f6', '客户', '坏日期', '', 'pending', "
        "'2026-03-02T09:00:00+08:00', '', '2026-03-02T01:00:00.000Z', '明天下午')");
  });
  ASSERT_TRUE(broken.ok()) << broken.message();
  auto main = client->events("main");
  ASSERT_TRUE(main->connected());
  start();
  const std::string failure = next_run(kFirstAutoBackupDelay);
  ASSERT_FALSE(failure.empty());
  std::optional<Json> reported = main->next_named(kSystemErrorEvent);
  ASSERT_TRUE(reported);
  EXPECT_EQ(*reported, failure);
  EXPECT_EQ(next_run(kAutoBackupInterval), failure);
  // A run reports before its outcome is handed on: the fence comes after any second report.
  const auto after = platform::test::events_to_fence(running->app(), *main, "main");
  ASSERT_TRUE(after);
  for (const auto& event : *after) EXPECT_NE(event.first, kSystemErrorEvent) << "two failed runs, one report";
}

}  // namespace
}  // namespace larkwell
