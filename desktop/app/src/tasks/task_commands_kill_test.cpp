// A program killed with SIGKILL in the middle of a stream of changes keeps every change it answered
// as done, and opens a sound database at the next start.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "archive/writer.h"
#include "local/storage.h"
#include "platform/headless/headless_client.h"
#include "store/list.h"
#include "test_support/platform_test_env.h"
#include "test_support/program_run.h"

namespace larkwell {
namespace {

using platform::Json;
using test::ProgramRun;
using test::read_ready;

Json kill_draft(const std::string& title) {
  return Json{{"customerName", "客户"},
              {"title", title},
              {"note", ""},
              {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
              {"attachmentPaths", Json::array()}};
}

TEST(KilledProgram, KeepsEveryAnsweredChangeAndOpensASoundDatabase) {
  platform::test::TempHome home;
  const std::string root = (home.root() / "run").string();
  auto env = test::program_env(root);
  const std::filesystem::path data = std::filesystem::path(root) / "data" / "com.ostrel.todo" / "data";
  std::set<std::string> answered;

  for (int round = 0; round < 3; ++round) {
    ProgramRun program({test::desktop_program()}, env);
    auto ready = read_ready(program);
    ASSERT_TRUE(ready) << program.error_output();
    platform::HeadlessClient client(ready->port, ready->token);

    // What survived the last kill is all there at this start.
    auto listed = client.invoke("larkwell_list_tasks");
    ASSERT_EQ(listed.status, 200) << listed.text;
    std::set<std::string> present;
    for (const Json& t : listed.body) present.insert(t["id"]);
    for (const std::string& id : answered) EXPECT_TRUE(present.count(id)) << "lost answered task " << id;

    // Four writers; the kill lands while they are in the middle of their calls.
    std::mutex mutex;
    std::atomic<int> count{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&, w] {
        platform::HeadlessClient c(ready->port, ready->token);
        for (int i = 0; !stop; ++i) {
          auto a = c.invoke("larkwell_create_task",
                            {{"draft", kill_draft("写入 " + std::to_string(w) + "-" + std::to_string(i))}});
          if (a.status != 200) return;  // the program is gone
          std::lock_guard lock(mutex);
          answered.insert(a.body["id"].get<std::string>());
          ++count;
        }
      });
    }
    while (count < 20 + 15 * round) std::this_thread::yield();
    program.kill_hard();
    stop = true;
    for (auto& t : writers) t.join();
    ASSERT_EQ(program.wait(), 128 + SIGKILL);
  }

  auto storage = open_storage(data, write_backup_zip);
  ASSERT_TRUE(storage.ok()) << storage.message();
  EXPECT_EQ(storage->connection.query_optional_text("PRAGMA quick_check").value(),
            std::optional<std::string>("ok"));
  auto tasks = list_visible_tasks(storage->connection);
  ASSERT_TRUE(tasks.ok());
  std::set<std::string> stored;
  for (const TodoTask& t : *tasks) stored.insert(t.id);
  for (const std::string& id : answered) EXPECT_TRUE(stored.count(id)) << "lost answered task " << id;
}

}  // namespace
}  // namespace larkwell
