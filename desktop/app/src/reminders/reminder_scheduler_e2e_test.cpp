// A reminder from its task to its notification and the user's answer, through the headless host
// of the whole program (its own set-up starts the scheduler), on the test clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "base/time.h"
#include "shell/program.h"
#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

namespace chr = std::chrono;
using platform::Json;

WallTime local_wall_on_march_2(int h, int mi, int s) {
  const LocalTime reading =
      chr::local_days(chr::year(2026) / 3 / 2) + chr::hours(h) + chr::minutes(mi) + chr::seconds(s);
  return WallTime(local_to_instant(reading).value().time_since_epoch());
}

class ReminderSchedulerE2E : public ::testing::TestWithParam<const char*> {
 protected:
  ReminderSchedulerE2E() {
    if (const char* old = std::getenv("TZ")) saved_zone = old;
    setenv("TZ", GetParam(), 1);
    tzset();
    clock = std::make_unique<ScopedTestClock>(local_wall_on_march_2(8, 59, 30));
    running = std::make_unique<platform::InProcessApp>(testing::program_spec());
  }
  ~ReminderSchedulerE2E() override {
    running.reset();
    clock.reset();
    if (saved_zone)
      setenv("TZ", saved_zone->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  // The recorded notifications once there are `n` of them (or after ten seconds).
  Json notifications(platform::HeadlessClient& client, std::size_t n) {
    const auto deadline = chr::steady_clock::now() + chr::seconds(10);
    for (;;) {
      Json shown = client.get("/host/notifications").body;
      if (shown.size() >= n || chr::steady_clock::now() > deadline) return shown;
      std::this_thread::sleep_for(chr::milliseconds(5));
    }
  }

  // Events of the task and reminder kind, in order, until `n` arrived or none came in a wait as
  // long as a busy machine may need.
  static std::vector<std::string> reminder_events(platform::HeadlessClient::Events& events, std::size_t n) {
    std::vector<std::string> seen;
    while (seen.size() < n) {
      auto e = events.next();
      if (!e) break;
      if (e->first.rfind("larkwell-main-visibility", 0) == 0) continue;
      seen.push_back(e->first + " " + e->second.dump());
    }
    return seen;
  }

  std::optional<std::string> saved_zone;
  platform::test::TempHome home;
  std::unique_ptr<ScopedTestClock> clock;
  std::unique_ptr<platform::InProcessApp> running;
};

INSTANTIATE_TEST_SUITE_P(Zones, ReminderSchedulerE2E, ::testing::Values("UTC", "Europe/Berlin"));

TEST_P(ReminderSchedulerE2E, SnoozingFromTheNotificationPutsTheReminderOffBySettingMinutes) {
  ASSERT_TRUE(running->build_result().ok()) << running->build_result().message();
  auto client = running->client();
  ASSERT_EQ(client.invoke("larkwell_settings_update", {{"patch", {{"reminderSnoozeMinutes", 30}}}}).status,
            200);
  Json draft{{"customerName", "王总"},
             {"title", "报价单"},
             {"note", ""},
             {"receivedAt", format_local_timestamp(wall_now())},
             {"attachmentPaths", Json::array()},
             {"reminderAt", format_local_timestamp(local_wall_on_march_2(9, 0, 0))}};
  auto created = client.invoke("larkwell_create_task", {{"draft", draft}});
  ASSERT_EQ(created.status, 200) << created.text;
  const std::string task_id = created.body["id"];
  // A notification's button is no window's command.
  const std::string toast_changed =
      "larkwell-data-changed " +
      Json{{"taskIds", Json::array({task_id})}, {"window", nullptr}, {"answered", nullptr}}.dump();

  auto events = client.events("main");
  ASSERT_TRUE(events->connected());
  clock->wait_for_sleepers(2);  // the scheduler, and the automatic backups waiting for their first run
  clock->advance(local_wall_on_march_2(9, 0, 1) - clock->wall());

  Json shown = notifications(client, 1);
  ASSERT_EQ(shown.size(), 1u) << shown;
  EXPECT_EQ(shown[0]["title"], "报价单");
  EXPECT_EQ(shown[0]["body"], "王总");
  EXPECT_EQ(
      shown[0]["actions"].dump(),
      R"([{"id":"complete","label":"完成"},{"id":"snooze","label":"稍后 30 分钟"},{"id":"ignore","label":"忽略"}])");
  EXPECT_EQ(reminder_events(*events, 1), std::vector<std::string>{"larkwell-reminders-changed null"});
  ASSERT_EQ(client.invoke("larkwell_list_reminders").body.size(), 1u);

  auto pressed = client.post("/host/notification", {{"id", shown[0]["id"]}, {"action", "snooze"}});
  ASSERT_EQ(pressed.status, 200) << pressed.text;
  EXPECT_EQ(reminder_events(*events, 2),
            (std::vector<std::string>{toast_changed, "larkwell-reminders-changed null"}));
  EXPECT_EQ(client.invoke("larkwell_list_reminders").text, "[]");
  EXPECT_EQ(client.get("/host/notifications").body[0]["open"], false) << "the answered notification stays";
  Json tasks = client.invoke("larkwell_list_tasks").body;
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["status"], "pending");
  ASSERT_TRUE(tasks[0]["reminderNextAt"].is_string()) << tasks;
  EXPECT_TRUE(same_instant(tasks[0]["reminderNextAt"].get<std::string>(),
                           format_local_timestamp(local_wall_on_march_2(9, 30, 1))))
      << tasks[0]["reminderNextAt"];

  // A click on the body of the old notification answers nothing.
  ASSERT_EQ(client.post("/host/notification", {{"id", shown[0]["id"]}, {"action", "default"}}).status, 200);

  // Thirty minutes on, the snoozed reminder is delivered and shown again.
  clock->wait_for_sleepers(2);
  clock->advance(local_wall_on_march_2(9, 31, 1) - clock->wall());
  shown = notifications(client, 2);
  ASSERT_EQ(shown.size(), 2u) << shown;
  EXPECT_EQ(shown[1]["title"], "报价单");
  EXPECT_EQ(reminder_events(*events, 1), std::vector<std::string>{"larkwell-reminders-changed null"});
  Json waiting = client.invoke("larkwell_list_reminders").body;
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0]["taskId"], task_id);

  // "完成" on the new one answers it as the command would: the pending task is completed, and
  // its row carries the store's UTC stamps.
  ASSERT_EQ(client.post("/host/notification", {{"id", shown[1]["id"]}, {"action", "complete"}}).status, 200);
  EXPECT_EQ(reminder_events(*events, 2),
            (std::vector<std::string>{toast_changed, "larkwell-reminders-changed null"}));
  EXPECT_EQ(client.invoke("larkwell_list_reminders").text, "[]");
  EXPECT_EQ(client.get("/host/notifications").body[1]["open"], false);
  Json done = client.invoke("larkwell_list_tasks").body[0];
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["completedAt"], format_utc_timestamp(clock->wall())) << done;
  EXPECT_EQ(done["updatedAt"], done["completedAt"]);
  EXPECT_EQ(done["workflow"]["stageId"], "done") << done;
}

}  // namespace
}  // namespace larkwell
