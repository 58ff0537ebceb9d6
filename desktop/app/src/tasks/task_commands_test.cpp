// The task commands through the headless host's HTTP interface, on a real store in a temp home.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "kit/commands.h"
#include "kit/storage_state.h"
#include "shell/program.h"
#include "sqlite/connection.h"
#include "test_support/platform_test_env.h"
#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

using platform::Json;

Json command_draft(const std::string& title) {
  return Json{{"customerName", "王总"},
              {"title", title},
              {"note", "带上合同"},
              {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
              {"attachmentPaths", Json::array()}};
}

class TaskCommandsTest : public ::testing::Test {
 protected:
  platform::test::TempHome home;
  std::unique_ptr<platform::InProcessApp> running =
      std::make_unique<platform::InProcessApp>(testing::program_spec());
  platform::HeadlessClient client = running->client();

  void SetUp() override { ASSERT_TRUE(running->build_result().ok()) << running->build_result().message(); }

  static bool bookkeeping(const std::string& event) {
    return event.rfind("larkwell-main-visibility", 0) == 0;
  }
  // The next event other than window bookkeeping, or nothing within the wait.
  static std::optional<std::string> next_event(platform::HeadlessClient::Events& events) {
    for (;;) {
      auto e = events.next(std::chrono::seconds(20));
      if (!e) return std::nullopt;
      if (bookkeeping(e->first)) continue;
      return e->first + " " + e->second.dump();
    }
  }
  // The events other than window bookkeeping that came before a fence sent to the main window now.
  std::vector<std::string> events_to_fence(platform::HeadlessClient::Events& events) {
    auto before = platform::test::events_to_fence(running->app(), events, "main");
    if (!before) return {"(no fence)"};
    std::vector<std::string> seen;
    for (const auto& [name, payload] : *before) {
      if (!bookkeeping(name)) seen.push_back(name + " " + payload.dump());
    }
    return seen;
  }
};

TEST_F(TaskCommandsTest, ATaskGoesThroughItsWholeLifeWithExactAnswersAndEvents) {
  auto events = client.events("main");
  ASSERT_TRUE(events->connected());
  // The main window's command changed these tasks and answers with `answered`.
  auto changed = [](std::vector<std::string> ids, const std::string& answered) {
    return "larkwell-data-changed " +
           Json{{"taskIds", ids}, {"window", "main"}, {"answered", answered}}.dump();
  };

  EXPECT_EQ(client.invoke("larkwell_list_tasks").text, "[]");
  EXPECT_EQ(events_to_fence(*events), std::vector<std::string>{}) << "reading tells nobody";

  auto created = client.invoke("larkwell_create_task", {{"draft", command_draft("报价单")}});
  ASSERT_EQ(created.status, 200) << created.text;
  const Json task = created.body;
  const std::string id = task["id"];
  const std::string first_stamp = task["updatedAt"];
  EXPECT_EQ(
      created.text,
      R"({"workflow":{"stageId":"pending","startedAt":null,"history":[]},"repeat":null,"repeatCompletion":null,)"
      R"("repeatSourceId":null,"id":")" +
          id +
          R"(","steps":[],"customerName":"王总","category":"","title":"报价单","note":"带上合同","status":"pending",)"
          R"("createdAt":")" +
          first_stamp +
          R"(","receivedAt":"2026-03-02T09:30:00.000+08:00","startAt":null,"dueAt":null,"reminderAt":null,)"
          R"("reminderRevision":0,"reminderNextAt":null,"urgentAt":null,"waitingAt":null,"completedAt":null,)"
          R"("attachmentPaths":[],"updatedAt":")" +
          first_stamp + R"(","archivedAt":null})");
  EXPECT_EQ(next_event(*events), changed({id}, id));

  EXPECT_EQ(client.invoke("larkwell_list_tasks").text, "[" + created.text + "]");

  // A stale or differently written stamp is refused and changes nothing.
  for (const Json& stale :
       {Json("2020-01-01T00:00:00.000Z"), Json(""), Json(first_stamp.substr(0, 19) + "Z")}) {
    auto refused = client.invoke(
        "larkwell_update_task", {{"id", id}, {"draft", command_draft("改过")}, {"expectedUpdatedAt", stale}});
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.text, R"("任务已更新，请关闭后重试")");
  }
  EXPECT_EQ(events_to_fence(*events), std::vector<std::string>{}) << "a refused change tells nobody";
  EXPECT_EQ(client.invoke("larkwell_list_tasks").text, "[" + created.text + "]");

  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a later store stamp
  auto updated =
      client.invoke("larkwell_update_task",
                    {{"id", id}, {"draft", command_draft("报价单 v2")}, {"expectedUpdatedAt", first_stamp}});
  ASSERT_EQ(updated.status, 200) << updated.text;
  Json expected = task;
  expected["title"] = "报价单 v2";
  expected["updatedAt"] = updated.body["updatedAt"];
  EXPECT_NE(updated.body["updatedAt"], first_stamp);
  EXPECT_EQ(updated.text, expected.dump());
  EXPECT_EQ(next_event(*events), changed({id}, id));

  auto completed =
      client.invoke("larkwell_set_status",
                    {{"id", id}, {"status", "completed"}, {"expectedUpdatedAt", updated.body["updatedAt"]}});
  ASSERT_EQ(completed.status, 200) << completed.text;
  EXPECT_EQ(completed.body["status"], "completed");
  EXPECT_EQ(completed.body["workflow"]["stageId"], "done");
  EXPECT_EQ(completed.body["completedAt"], completed.body["updatedAt"]);
  EXPECT_EQ(client.invoke("larkwell_list_tasks").text, "[" + completed.text + "]");
  EXPECT_EQ(next_event(*events), changed({id}, id));

  auto undone =
      client.invoke("larkwell_undo_task", {{"id", id}, {"expectedUpdatedAt", completed.body["updatedAt"]}});
  ASSERT_EQ(undone.status, 200) << undone.text;
  EXPECT_EQ(undone.body["status"], "pending");
  EXPECT_EQ(undone.body["workflow"]["stageId"], "pending");
  EXPECT_EQ(undone.body["completedAt"], nullptr);
  EXPECT_EQ(client.invoke("larkwell_list_tasks").text, "[" + undone.text + "]");
  EXPECT_EQ(next_event(*events), changed({id}, id));

  auto archived = client.invoke("larkwell_archive_task", {{"id", id}});
  ASSERT_EQ(archived.status, 200) << archived.text;
  EXPECT_EQ(archived.body["archivedAt"], archived.body["updatedAt"]);
  EXPECT_EQ(client.invoke("larkwell_list_tasks").text, "[]");
  EXPECT_EQ(client.invoke("larkwell_list_archived").text, "[" + archived.text + "]");
  EXPECT_EQ(next_event(*events), changed({id}, id));
  // Archiving again answers the task as it was, and still tells the windows.
  EXPECT_EQ(client.invoke("larkwell_archive_task", {{"id", id}}).text, archived.text);
  EXPECT_EQ(next_event(*events), changed({}, id)) << "nothing written";

  auto restored = client.invoke("larkwell_restore_task", {{"id", id}});
  ASSERT_EQ(restored.status, 200) << restored.text;
  EXPECT_EQ(restored.body["archivedAt"], nullptr);
  EXPECT_EQ(client.invoke("larkwell_list_tasks").text, "[" + restored.text + "]");
  EXPECT_EQ(next_event(*events), changed({id}, id));
  EXPECT_EQ(client.invoke("larkwell_restore_task", {{"id", id}}).text, R"("这条待办不在已搁置中")");
  EXPECT_EQ(events_to_fence(*events), std::vector<std::string>{});

  for (int twice = 0; twice < 2; ++twice) {
    auto deleted = client.invoke("larkwell_delete_task", {{"id", id}});
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.text, "null");
    EXPECT_EQ(next_event(*events), twice == 0 ? changed({id}, id) : changed({}, id));
  }
  EXPECT_EQ(client.invoke("larkwell_list_tasks").text, "[]");
  EXPECT_EQ(client.invoke("larkwell_list_archived").text, "[]");
  EXPECT_EQ(
      client.invoke("larkwell_set_status", {{"id", id}, {"status", "pending"}, {"expectedUpdatedAt", ""}})
          .text,
      R"("这条待办不存在或已删除")");
}

TEST_F(TaskCommandsTest, AChangeTellsTheWindowsWhichTasksItWroteAndWhoseCommandItWas) {
  Json draft = command_draft("每日回访");
  draft["dueAt"] = "2026-03-10T10:00:00.000Z";
  draft["repeat"] =
      Json{{"unit", "day"},  {"interval", 1},    {"anchor", "2026-03-10"}, {"weekdays", Json::array()},
           {"monthDay", 10}, {"until", nullptr}, {"mode", "fixed"}};
  auto created = client.invoke("larkwell_create_task", {{"draft", draft}}, "floating");
  ASSERT_EQ(created.status, 200) << created.text;
  const std::string id = created.body["id"];
  auto events = client.events("main");
  ASSERT_TRUE(events->connected());
  auto told = [](const Json& ids, const Json& window, const Json& answered) {
    return "larkwell-data-changed " +
           Json{{"taskIds", ids}, {"window", window}, {"answered", answered}}.dump();
  };

  // Completing a repeating task writes its next occurrence too; the ball asked.
  auto done = client.invoke("larkwell_set_status", {{"id", id}, {"status", "completed"}}, "floating");
  ASSERT_EQ(done.status, 200) << done.text;
  const std::string next = done.body["repeatCompletion"]["childId"];
  ASSERT_NE(next, id);
  // In the order written: the store makes the next occurrence, then completes the task.
  EXPECT_EQ(next_event(*events), told(Json::array({next, id}), "floating", id));

  // A deletion answers no task record: it names the task it deleted.
  ASSERT_EQ(client.invoke("larkwell_delete_task", {{"id", next}}).status, 200);
  EXPECT_EQ(next_event(*events), told(Json::array({next}), "main", next));

  // A setting writes no task.
  ASSERT_EQ(client.invoke("larkwell_set_theme", {{"theme", "dark"}}).status, 200);
  EXPECT_EQ(next_event(*events), told(Json::array(), "main", nullptr));

  // A category's deletion may rewrite any number of tasks: the windows read everything again.
  ASSERT_EQ(client.invoke("larkwell_category_add", {{"name", "售后"}}).status, 200);
  ASSERT_EQ(client.invoke("larkwell_category_delete", {{"originalName", "售后"}}).status, 200);
  std::optional<std::string> heard;
  while ((heard = next_event(*events)) && heard->rfind("larkwell-data-changed", 0) != 0) {
  }
  EXPECT_EQ(heard, "larkwell-data-changed null");
}

TEST_F(TaskCommandsTest, ARefusedArgumentNamesKeyAndCommandAndWritesNothing) {
  auto created = client.invoke("larkwell_create_task", {{"draft", command_draft("原样")}});
  ASSERT_EQ(created.status, 200);
  const std::string id = created.body["id"];
  auto events = client.events("main");
  ASSERT_TRUE(events->connected());

  Json no_title = command_draft("x");
  no_title.erase("title");
  struct Case {
    std::string command;
    Json args;
    std::string key;
  };
  const Case cases[] = {
      {"larkwell_create_task", Json::object(), "draft"},
      {"larkwell_create_task", {{"draft", "text"}}, "draft"},
      {"larkwell_create_task", {{"draft", no_title}}, "draft"},
      {"larkwell_update_task", {{"draft", command_draft("y")}}, "id"},
      {"larkwell_update_task", {{"id", 7}, {"draft", command_draft("y")}}, "id"},
      {"larkwell_update_task",
       {{"id", id}, {"draft", command_draft("y")}, {"expectedUpdatedAt", 5}},
       "expectedUpdatedAt"},
      {"larkwell_delete_task", {{"id", nullptr}}, "id"},
      {"larkwell_set_status", {{"id", id}, {"status", "done"}}, "status"},
      {"larkwell_set_urgent", {{"id", id}, {"urgent", 1}}, "urgent"},
      {"larkwell_set_waiting", {{"id", id}, {"waiting", nullptr}}, "waiting"},
      {"larkwell_set_steps", {{"id", id}, {"steps", Json{{{"text", "a"}}}}}, "steps"},
      {"larkwell_set_workflow", {{"stages", Json::array()}, {"expectedRevision", 2.0}}, "expectedRevision"},
      {"larkwell_set_workflow",
       {{"stages", Json::array({Json{{"id", "a"}, {"name", "b"}, {"color", "red"}}})},
        {"expectedRevision", 0}},
       "stages"},
      {"larkwell_set_theme", Json::object(), "theme"},
      {"larkwell_handle_reminder", {{"instanceId", "x"}, {"action", "Snooze"}}, "action"},
      {"larkwell_archive_task", {{"id", Json::array()}}, "id"},
      {"larkwell_get_tasks", Json::object(), "ids"},
      {"larkwell_get_tasks", {{"ids", Json::array({id, 3})}}, "ids"},
  };
  for (const Case& c : cases) {
    auto refused = client.invoke(c.command, c.args);
    EXPECT_EQ(refused.status, 422) << c.command;
    ASSERT_TRUE(refused.body.is_string()) << c.command;
    EXPECT_EQ(refused.body.get<std::string>().rfind(
                  "invalid args `" + c.key + "` for command `" + c.command + "`: ", 0),
              0u)
        << refused.text;
  }
  EXPECT_EQ(
      client.invoke("larkwell_create_task", Json::object()).text,
      R"("invalid args `draft` for command `larkwell_create_task`: command larkwell_create_task missing required key draft")");
  EXPECT_EQ(events_to_fence(*events), std::vector<std::string>{});
  EXPECT_EQ(client.invoke("larkwell_list_tasks").text, "[" + created.text + "]");
}

// The heads are the list's records, in its order, with only the members that order, filter and
// count it (of the workflow state its stage) and the reminder, each an array of them; the tasks by
// id are the list's own texts, in the order asked.
TEST_F(TaskCommandsTest, HeadsAndTasksByIdAgreeWithTheList) {
  EXPECT_EQ(client.invoke("larkwell_list_task_heads").text, "[]");
  std::vector<std::string> ids;
  for (const char* title : {"甲", "乙", "丙", "丁"}) {
    Json draft = command_draft(title);
    if (std::string(title) == "乙") draft["reminderAt"] = "2027-06-01T09:00:00.000+08:00";
    auto created = client.invoke("larkwell_create_task", {{"draft", draft}});
    ASSERT_EQ(created.status, 200) << created.text;
    ids.push_back(created.body["id"]);
  }
  ASSERT_EQ(client.invoke("larkwell_set_status", {{"id", ids[0]}, {"status", "completed"}}).status, 200);
  ASSERT_EQ(client.invoke("larkwell_set_urgent", {{"id", ids[1]}, {"urgent", true}}).status, 200);
  ASSERT_EQ(client.invoke("larkwell_set_waiting", {{"id", ids[2]}, {"waiting", true}}).status, 200);
  ASSERT_EQ(client.invoke("larkwell_archive_task", {{"id", ids[3]}}).status, 200);

  const auto list = client.invoke("larkwell_list_tasks");
  const auto heads = client.invoke("larkwell_list_task_heads");
  ASSERT_EQ(heads.status, 200) << heads.text;
  ASSERT_EQ(heads.body.size(), list.body.size());
  ASSERT_EQ(list.body.size(), 3u);
  ASSERT_TRUE(std::any_of(list.body.begin(), list.body.end(),
                          [](const Json& task) { return task["reminderAt"].is_string(); }));
  const std::vector<std::string> members = {
      "id",    "customerName", "category",  "status",      "createdAt", "receivedAt", "startAt",
      "dueAt", "urgentAt",     "waitingAt", "completedAt", "updatedAt", "workflow",   "reminderAt"};
  for (std::size_t i = 0; i < list.body.size(); ++i) {
    Json head = Json::array();
    for (const std::string& member : members)
      head.push_back(list.body[i].contains(member) ? list.body[i][member] : Json());
    ASSERT_TRUE(head[12].is_object()) << i;
    head[12] = Json{{"stageId", head[12]["stageId"]}};
    EXPECT_EQ(heads.body[i], head) << i;
  }

  // Each task's text as the list writes it.
  std::map<std::string, std::string> texts;
  for (const Json& task : list.body) texts[task["id"]] = task.dump();
  const auto some = client.invoke("larkwell_get_tasks",
                                  {{"ids", Json::array({ids[2], "missing", ids[3], ids[0], ids[2]})}});
  ASSERT_EQ(some.status, 200) << some.text;
  EXPECT_EQ(some.body, Json::parse("[" + texts[ids[2]] + "," + texts[ids[0]] + "]"));
  // Asked in the list's order, they are the list byte for byte.
  Json in_order = Json::array();
  for (const Json& task : list.body) in_order.push_back(task["id"]);
  EXPECT_EQ(client.invoke("larkwell_get_tasks", {{"ids", in_order}}).text, list.text);
  EXPECT_EQ(client.invoke("larkwell_get_tasks", {{"ids", Json::array()}}).text, "[]");
}

TEST_F(TaskCommandsTest, ConcurrentChangesRunOneAfterTheOtherAndEachIsAnsweredOnce) {
  auto events = client.events("main");
  ASSERT_TRUE(events->connected());
  constexpr int kThreads = 6, kEach = 8;
  std::vector<std::future<std::vector<std::string>>> runs;
  for (int t = 0; t < kThreads; ++t) {
    runs.push_back(std::async(std::launch::async, [this, t] {
      std::vector<std::string> ids;
      auto c = running->client();
      for (int i = 0; i < kEach; ++i) {
        auto a = c.invoke("larkwell_create_task",
                          {{"draft", command_draft("并发 " + std::to_string(t) + "-" + std::to_string(i))}});
        if (a.status == 200) ids.push_back(a.body["id"]);
      }
      return ids;
    }));
  }
  std::set<std::string> ids;
  for (auto& r : runs) {
    for (auto& id : r.get()) ids.insert(id);
  }
  EXPECT_EQ(ids.size(), std::size_t(kThreads * kEach));
  EXPECT_EQ(client.invoke("larkwell_list_tasks").body.size(), std::size_t(kThreads * kEach));
  const auto seen = platform::test::events_then_fence(
      running->app(), *events, "main", kThreads * kEach,
      [](const platform::test::Event& e) { return e.first == "larkwell-data-changed"; });
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(),
                           [](const platform::test::Event& e) { return e.first == "(no fence)"; }));
  const auto changed = std::count_if(seen.begin(), seen.end(), [&ids](const platform::test::Event& e) {
    return e.first == "larkwell-data-changed" && e.second["taskIds"].size() == 1 &&
           ids.count(e.second["taskIds"][0].get<std::string>()) == 1;
  });
  EXPECT_EQ(changed, kThreads * kEach);
}

TEST_F(TaskCommandsTest, AJobThatEndsAbnormallyBreaksTheStoreForEveryLaterCall) {
  auto& app = running->app();
  Result<int> thrown = run_blocking_command([&] {
    return with_storage(app, [](OpenStorage&) -> Result<int> { throw std::runtime_error("fault"); });
  });
  EXPECT_EQ(thrown.message(), "本地数据操作未完成");
  EXPECT_EQ(client.invoke("larkwell_list_tasks").text, R"("数据操作中断，请重启软件")");
  EXPECT_EQ(client.invoke("larkwell_create_task", {{"draft", command_draft("x")}}).text,
            R"("数据操作中断，请重启软件")");
}

TEST_F(TaskCommandsTest, MarksWorkflowThemeAndReminders) {
  auto created = client.invoke("larkwell_create_task", {{"draft", command_draft("标记")}});
  const std::string id = created.body["id"];

  auto urgent = client.invoke("larkwell_set_urgent", {{"id", id}, {"urgent", true}});
  EXPECT_EQ(urgent.body["urgentAt"], urgent.body["updatedAt"]);
  auto waiting = client.invoke("larkwell_set_waiting", {{"id", id}, {"waiting", true}});
  EXPECT_EQ(waiting.body["waitingAt"], waiting.body["updatedAt"]);
  EXPECT_EQ(client.invoke("larkwell_set_urgent", {{"id", "no-such"}, {"urgent", false}}).text,
            R"("这条待办不存在或已删除")");

  auto started = client.invoke("larkwell_advance_task", {{"id", id}, {"expectedUpdatedAt", nullptr}});
  EXPECT_EQ(started.body["status"], "in_progress");
  auto moved = client.invoke("larkwell_move_task_stage", {{"id", id}, {"stageId", "nowhere"}});
  EXPECT_EQ(moved.text, R"("目标阶段已改变，请刷新后重试")");
  auto steps = client.invoke(
      "larkwell_set_steps",
      {{"id", id},
       {"steps", Json::array({Json{{"id", "s1"}, {"text", " 打电话 "}}, Json{{"id", "s2"}, {"text", "　"}}})},
       {"expectedUpdatedAt", started.body["updatedAt"]}});
  ASSERT_EQ(steps.status, 200) << steps.text;
  EXPECT_EQ(steps.body["steps"].dump(), R"([{"id":"s1","text":"打电话","completed":false}])");
  EXPECT_EQ(
      client.invoke("larkwell_set_steps", {{"id", id}, {"steps", Json::array()}, {"expectedUpdatedAt", ""}})
          .text,
      R"("任务已更新，请重新打开步骤后再修改")");

  const std::string builtin =
      R"({"revision":0,"stages":[{"id":"pending","name":"未开始"},{"id":"progress","name":"进行中"},{"id":"done","name":"已完成"}]})";
  EXPECT_EQ(client.invoke("larkwell_get_workflow").text, builtin);
  Json stages = Json::parse(builtin)["stages"];
  stages.insert(stages.begin() + 2, Json{{"id", "review"}, {"name", "复核"}, {"icon", "flag"}});
  EXPECT_EQ(client.invoke("larkwell_set_workflow", {{"stages", stages}, {"expectedRevision", 0}}).text,
            R"({"revision":1,"stages":[{"id":"pending","name":"未开始"},{"id":"progress","name":"进行中"},)"
            R"({"id":"review","name":"复核","icon":"flag"},{"id":"done","name":"已完成"}]})");
  EXPECT_EQ(client.invoke("larkwell_set_workflow", {{"stages", stages}, {"expectedRevision", 0}}).text,
            R"("状态设置已更新，请重新打开后修改")");

  EXPECT_EQ(client.invoke("larkwell_set_theme", {{"theme", "Dark"}}).text, R"("不支持的主题选项")");
  EXPECT_EQ(client.invoke("larkwell_set_theme", {{"theme", "dark"}}).text, "null");

  EXPECT_EQ(client.invoke("larkwell_list_reminders").text, "[]");
  EXPECT_EQ(client.invoke("larkwell_handle_reminder", {{"instanceId", "gone"}, {"action", "ignore"}}).text,
            R"("这条提醒已不存在")");
}

}  // namespace
}  // namespace larkwell
