// Opening the main window on a task, from the front end and from a reminder, on the in-process
// headless host with a real store in a temp home.
#include "floating/floating.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/clock.h"
#include "base/time.h"
#include "kit/commands.h"
#include "shell/program.h"
#include "store/reminders.h"
#include "test_support/program_fixture.h"
#include "windows/main_window.h"

namespace larkwell {
namespace {

using platform::Json;

// 2026-03-02T01:30:00.123Z
constexpr std::uint64_t kNowMs = 1772415000123;

class OpenMainTest : public ::testing::Test {
 protected:
  ScopedTestClock clock{WallTime(std::chrono::milliseconds(kNowMs))};
  platform::test::TempHome home;
  platform::InProcessApp running{testing::program_spec()};
  platform::HeadlessClient client = running.client();
  platform::App& app = running.app();

  void SetUp() override {
    ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
    hide_main();
  }

  void hide_main() {
    auto main = app.window(kMainWindowLabel);
    ASSERT_TRUE(app.run_on_window_thread([&] { (void)main->hide(); }));
    ASSERT_EQ(client.invoke("larkwell_main_visible").body, Json(false));
  }

  bool main_visible() { return client.invoke("larkwell_main_visible").body == Json(true); }

  WindowHandover handover() { return **app.state<FloatingState>().window_handover.lock(); }

  // The `expected` events that are to come and any more that follow within a short wait, as
  // "name payload".
  static std::vector<std::string> drain(platform::HeadlessClient::Events& events, std::size_t expected = 0) {
    std::vector<std::string> seen;
    for (const auto& [name, payload] : platform::test::events_then_quiet(events, expected))
      seen.push_back(name + " " + payload.dump());
    return seen;
  }

  static std::string open_event(const std::string& members) {
    return "larkwell-open {" + members + ",\"requestId\":" + std::to_string(kNowMs) + "}";
  }
};

TEST_F(OpenMainTest, OpensTheMainWindowAndTellsItWhatToShow) {
  struct Case {
    const char* name;
    Json args;
    std::string payload;
  };
  const Case cases[] = {
      {"a task to edit",
       {{"taskId", "t-1"}, {"intent", "edit"}},
       R"("taskId":"t-1","intent":"edit","settings":false,"pending":false,"restore":false)"},
      {"a task without intent",
       {{"taskId", "t-2"}},
       R"("taskId":"t-2","intent":null,"settings":false,"pending":false,"restore":false)"},
      {"nothing at all", Json::object(),
       R"("taskId":null,"intent":null,"settings":false,"pending":true,"restore":false)"},
      {"null reads as absent",
       {{"taskId", nullptr}, {"settings", nullptr}, {"intent", nullptr}},
       R"("taskId":null,"intent":null,"settings":false,"pending":true,"restore":false)"},
      {"settings and a task",
       {{"settings", true}, {"taskId", "t-3"}, {"intent", "reminder"}},
       R"("taskId":"t-3","intent":"reminder","settings":true,"pending":false,"restore":false)"},
      {"settings alone",
       {{"settings", true}},
       R"("taskId":null,"intent":null,"settings":true,"pending":false,"restore":false)"},
  };
  for (const Case& c : cases) {
    hide_main();
    auto events = client.events("main");
    ASSERT_TRUE(events->connected());
    auto answer = client.invoke("larkwell_open_main", c.args);
    EXPECT_EQ(answer.status, 200) << c.name << ": " << answer.text;
    EXPECT_EQ(answer.text, "null") << c.name;
    EXPECT_TRUE(main_visible()) << c.name;
    const std::vector<std::string> expected = {"larkwell-main-visibility true", open_event(c.payload),
                                               "larkwell-floating-collapse null"};
    EXPECT_EQ(drain(*events, expected.size()), expected) << c.name;
  }
  const WindowHandover after = handover();
  EXPECT_EQ(after.phase, HandoverPhase::idle);
  EXPECT_FALSE(after.opening);
  EXPECT_EQ(after.generation, 2u * std::size(cases)) << "two steps per opening";
}

TEST_F(OpenMainTest, RefusedCallsOpenNothing) {
  struct Case {
    const char* name;
    Json args;
    std::string message;
  };
  const Case cases[] = {
      {"capitalised intent", {{"taskId", "t-1"}, {"intent", "Edit"}}, "无法识别的任务操作"},
      {"a reminder answer is no intent", {{"intent", "open"}}, "无法识别的任务操作"},
      {"empty intent", {{"taskId", "t-1"}, {"intent", ""}}, "无法识别的任务操作"},
      {"task id of the wrong type",
       {{"taskId", 5}},
       "invalid args `taskId` for command `larkwell_open_main`: invalid type: integer `5`, expected a "
       "string"},
      {"settings of the wrong type",
       {{"settings", "true"}},
       "invalid args `settings` for command `larkwell_open_main`: invalid type: string \"true\", expected a "
       "boolean"},
  };
  auto events = client.events("main");
  ASSERT_TRUE(events->connected());
  for (const Case& c : cases) {
    auto answer = client.invoke("larkwell_open_main", c.args);
    EXPECT_EQ(answer.status, 422) << c.name;
    EXPECT_EQ(answer.body, Json(c.message)) << c.name;
  }
  EXPECT_FALSE(main_visible());
  EXPECT_EQ(drain(*events), std::vector<std::string>{});
  EXPECT_EQ(handover().generation, 0u);
}

TEST_F(OpenMainTest, ASecondOpeningWhileOneIsUnderWayIsRefusedAtOnce) {
  auto events = client.events("main");
  ASSERT_TRUE(events->connected());
  // Hold the window thread, so that the first opening waits in the middle of revealing.
  std::promise<void> release;
  std::promise<void> holding;
  app.post([&] {
    holding.set_value();
    release.get_future().wait();
  });
  holding.get_future().wait();
  auto first =
      std::async(std::launch::async, [&] { return open_main_with_task_action(app, "t-1", false, "due"); });
  while (!handover().opening) std::this_thread::yield();
  EXPECT_EQ(handover().phase, HandoverPhase::opening);

  auto second = client.invoke("larkwell_open_main", {{"taskId", "t-2"}});
  EXPECT_EQ(second.status, 422);
  EXPECT_EQ(second.body, Json("正在打开待办，请稍后重试"));

  release.set_value();
  Status opened = first.get();
  EXPECT_TRUE(opened.ok()) << opened.message();
  const std::vector<std::string> expected = {
      "larkwell-main-visibility true",
      open_event(R"("taskId":"t-1","intent":"due","settings":false,"pending":false,"restore":false)"),
      "larkwell-floating-collapse null"};
  EXPECT_EQ(drain(*events, expected.size()), expected) << "only the first opening reached the page";
  EXPECT_EQ(client.invoke("larkwell_open_main", {{"taskId", "t-3"}}).status, 200)
      << "the next one goes through";
}

TEST_F(OpenMainTest, AFailedOpeningSaysWhyAndSendsNothing) {
  auto events = client.events("main");
  ASSERT_TRUE(events->connected());
  {
    ScopedTestClock before_1970{WallTime(std::chrono::seconds(-1))};
    auto answer = client.invoke("larkwell_open_main", {{"taskId", "t-1"}});
    EXPECT_EQ(answer.body, Json("系统时间异常"));
  }
  EXPECT_FALSE(main_visible());

  app.state<FloatingState>().window_handover.mark_poisoned();
  EXPECT_EQ(client.invoke("larkwell_open_main", {{"taskId", "t-1"}}).body, Json("窗口交接状态不可用"));
  EXPECT_FALSE(main_visible());
  EXPECT_EQ(drain(*events), std::vector<std::string>{});
}

TEST_F(OpenMainTest, AMainWindowThatCannotBeRevealedEndsTheOpeningAndHandsTheFocusBack) {
  auto main = app.window(kMainWindowLabel);
  ASSERT_TRUE(app.run_on_window_thread([&] { (void)main->destroy(); }));
  ASSERT_EQ(app.window(kMainWindowLabel), nullptr);
  // Without the ball's window the hand-back waits for the ball's own focus event.
  auto ball = app.window(kFloatingWindowLabel);
  ASSERT_TRUE(app.run_on_window_thread([&] { (void)ball->destroy(); }));
  auto events = client.events("floating");
  ASSERT_TRUE(events->connected());

  // The ball's panel is closed: nothing to hand back.
  auto answer = client.invoke("larkwell_open_main", {{"taskId", "t-1"}});
  EXPECT_EQ(answer.body, Json("未能打开待办窗口: 待办窗口不可用"));
  WindowHandover h = handover();
  EXPECT_EQ(h.phase, HandoverPhase::idle);
  EXPECT_FALSE(h.opening);
  EXPECT_EQ(h.generation, 2u);

  // The panel was open and wanted the focus: it stays open until the ball has the focus again.
  FloatingState& state = app.state<FloatingState>();
  state.expanded = true;
  state.focus_requested = true;
  answer = client.invoke("larkwell_open_main", {{"taskId", "t-1"}});
  EXPECT_EQ(answer.body, Json("未能打开待办窗口: 待办窗口不可用"));
  h = handover();
  EXPECT_EQ(h.phase, HandoverPhase::refocus);
  EXPECT_FALSE(h.opening);
  EXPECT_EQ(h.generation, 4u);
  EXPECT_EQ(drain(*events), std::vector<std::string>{}) << "a failed opening collapses nothing";

  FocusChange lost = record_focus_change(state, false);
  EXPECT_FALSE(lost.blur_check_due) << "no blur collapse while the hand-back is pending";
  FocusChange gained = record_focus_change(state, true);
  EXPECT_FALSE(gained.blur_check_due);
  EXPECT_EQ(gained.generation, 5u);
  EXPECT_EQ(handover().phase, HandoverPhase::idle);
  lost = record_focus_change(state, false);
  EXPECT_TRUE(lost.blur_check_due);
  EXPECT_EQ(lost.generation, 5u);
}

class ReminderOpenTest : public OpenMainTest {
 protected:
  // A task whose reminder came due a minute ago and was delivered; its reminder's instance id.
  std::string delivered_reminder(std::string& task_id) {
    // The program's reminder pass at start, late on a busy machine, would deliver it first: both
    // background threads (that pass's and the backups') asleep on the clock means it has run.
    clock.wait_for_sleepers(2);
    Json draft = {{"customerName", "王总"},
                  {"title", "回电"},
                  {"note", ""},
                  {"receivedAt", "2026-03-02T09:00:00.000+08:00"},
                  {"reminderAt", "2026-03-02T09:29:00.000+08:00"},
                  {"attachmentPaths", Json::array()}};
    auto created = client.invoke("larkwell_create_task", {{"draft", draft}});
    EXPECT_EQ(created.status, 200) << created.text;
    task_id = created.body["id"];
    auto delivered = with_storage(app, [](OpenStorage& s) {
      return deliver_due_reminders(s.connection, local_offset_time(to_time_point(wall_now())));
    });
    EXPECT_TRUE(delivered.ok() && delivered->size() == 1u);
    auto listed = client.invoke("larkwell_list_reminders");
    EXPECT_EQ(listed.body.size(), 1u) << listed.text;
    return listed.body.at(0)["instanceId"];
  }
};

TEST_F(ReminderOpenTest, OpeningAReminderShowsItsTaskThenMarksItHandled) {
  std::string task_id;
  const std::string instance = delivered_reminder(task_id);
  auto events = client.events("main");
  ASSERT_TRUE(events->connected());

  auto answer = client.invoke("larkwell_handle_reminder", {{"instanceId", instance}, {"action", "open"}});
  EXPECT_EQ(answer.status, 200) << answer.text;
  EXPECT_EQ(answer.body, Json(task_id));
  EXPECT_TRUE(main_visible());
  const std::vector<std::string> expected = {
      "larkwell-main-visibility true",
      open_event(R"("taskId":")" + task_id +
                 R"(","intent":null,"settings":false,"pending":false,"restore":false)"),
      "larkwell-floating-collapse null",
      // The command answers the task's id, not its record: the window reads the task again.
      "larkwell-data-changed " +
          Json{{"taskIds", Json::array({task_id})}, {"window", "main"}, {"answered", nullptr}}.dump(),
      "larkwell-reminders-changed null"};
  EXPECT_EQ(drain(*events, expected.size()), expected);
  EXPECT_EQ(client.invoke("larkwell_list_reminders").text, "[]");

  // Answered already: it no longer brings anything up.
  hide_main();
  answer = client.invoke("larkwell_handle_reminder", {{"instanceId", instance}, {"action", "open"}});
  EXPECT_EQ(answer.body, Json("这条提醒已经更新，请以当前任务为准"));
  EXPECT_FALSE(main_visible());
  EXPECT_EQ(drain(*events), std::vector<std::string>{});
}

TEST_F(ReminderOpenTest, AReminderWhoseTaskCannotBeShownStaysWaiting) {
  std::string task_id;
  const std::string instance = delivered_reminder(task_id);
  auto main = app.window(kMainWindowLabel);
  ASSERT_TRUE(app.run_on_window_thread([&] { (void)main->destroy(); }));
  auto events = client.events("floating");
  ASSERT_TRUE(events->connected());

  auto answer = client.invoke("larkwell_handle_reminder", {{"instanceId", instance}, {"action", "open"}});
  EXPECT_EQ(answer.body, Json("未能打开待办窗口: 待办窗口不可用"));
  EXPECT_EQ(drain(*events), std::vector<std::string>{});
  auto listed = client.invoke("larkwell_list_reminders");
  ASSERT_EQ(listed.body.size(), 1u) << listed.text;
  EXPECT_EQ(listed.body[0]["instanceId"], instance);
  EXPECT_EQ(listed.body[0]["status"], "delivered");
  EXPECT_EQ(listed.body[0]["handledAt"], nullptr);
}

}  // namespace
}  // namespace larkwell
