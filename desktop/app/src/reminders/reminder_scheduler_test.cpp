// The reminder scheduler on a real store in a temp home, driven by the test clock: the passes'
// timing, delivery, quiet hours, the digest, the events and the recorded notifications.
#include "reminders/reminder_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/time.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "platform/linux/test_support/processes.h"
#include "shell/program.h"
#include "store/preferences.h"
#include "store/reminder_time.h"
#include "store/reminders.h"
#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

namespace chr = std::chrono;
using platform::Json;

// TZ for the test's lifetime, restored afterwards.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// The instant at which the local clock shows that reading.
WallTime local_wall(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  const LocalTime reading = chr::local_days(chr::year(y) / mo / d) + chr::hours(h) + chr::minutes(mi) +
                            chr::seconds(s) + chr::milliseconds(ms);
  return WallTime(local_to_instant(reading).value().time_since_epoch());
}

std::string local_text(WallTime t) { return format_local(to_time_point(t), "%Y-%m-%d %H:%M:%S"); }

bool names_instant(const Json& text, WallTime t) {
  return text.is_string() && same_instant(text.get<std::string>(), format_local_timestamp(t));
}

TEST(ReminderSchedulerTexts, ApplicationId) {
  const std::pair<const char*, const char*> ids[] = {
      {"com.ostrel.todo", "com.ostrel.todo"},
      {"com.ostrel.todo.local-test", "com.ostrel.todo"},
      {"x.local-test", "com.ostrel.todo"},
      {".local-tes", ".local-tes"},
      {"com.ostrel.todo.local-test.x", "com.ostrel.todo.local-test.x"}};
  for (const auto& [identifier, id] : ids)
    EXPECT_EQ(reminder_notification_app_id(identifier), id) << identifier;
}

TEST(ReminderSchedulerTexts, TheReminderNotification) {
  auto n = reminder_notification({"com.ostrel.todo", "报价单", "王总", "i-1", 120});
  EXPECT_EQ(n.title, "报价单");
  EXPECT_EQ(n.body, "王总");
  EXPECT_EQ(n.app_id, "com.ostrel.todo");
  EXPECT_EQ(n.icon, "com.ostrel.todo") << "the installed launcher icon";
  EXPECT_TRUE(n.stays_until_answered);
  ASSERT_EQ(n.actions.size(), 3u);
  EXPECT_EQ(n.actions[0].id + "=" + n.actions[0].label, "complete=完成");
  EXPECT_EQ(n.actions[1].id + "=" + n.actions[1].label, "snooze=稍后 2 小时");
  EXPECT_EQ(n.actions[2].id + "=" + n.actions[2].label, "ignore=忽略");
  EXPECT_EQ(reminder_notification({"a", "t", "", "i", 10}).body, "到点了，点开浮球可以看详情");
}

// The program's picture as an install lays it down: `<prefix>/bin/larkwell-desktop` and
// `<prefix>/share/icons/hicolor/128x128/apps/com.ostrel.todo.png`.
TEST(ReminderSchedulerTexts, TheNotificationsPictureByItsInstalledPathWhereANameMayNotBeFound) {
  struct Case {
    const char* what;
    bool picture, index_theme;
    bool by_path;
  };
  const Case cases[] = {
      {"a per-user or /usr/local install: its hicolor folder has no index.theme", true, false, true},
      {"the system's theme folder, as a package installs into it", true, true, false},
      {"not installed: a build folder", false, false, false},
  };
  for (const Case& c : cases) {
    platform::testing::TempDir prefix;
    namespace fs = std::filesystem;
    fs::create_directories(prefix.path() / "bin");
    std::ofstream(prefix.path() / "bin" / "larkwell-desktop") << "program";
    const fs::path apps = prefix.path() / "share/icons/hicolor/128x128/apps";
    fs::create_directories(apps);
    if (c.picture) std::ofstream(apps / "com.ostrel.todo.png") << "png";
    if (c.index_theme) std::ofstream(prefix.path() / "share/icons/hicolor/index.theme") << "[Icon Theme]\n";
    const std::string icon = notification_icon(prefix.path() / "bin" / "larkwell-desktop", "com.ostrel.todo");
    EXPECT_EQ(icon, c.by_path ? (apps / "com.ostrel.todo.png").string() : "com.ostrel.todo") << c.what;
  }
}

// What one pass did, as the scheduler thread saw it.
struct PassRecord {
  std::string at;  // local reading of the pass
  std::string failure;
  std::vector<std::string> announced;  // titles
  bool quiet = false;
  std::optional<std::int64_t> digest;
};

// The scheduler thread of a headless program whose set-up opens only the store, so that this test
// owns the only scheduler and sees each pass.
class ReminderSchedulerTest : public ::testing::TestWithParam<const char*> {
 protected:
  ScopedZone zone{GetParam()};
  platform::test::TempHome home;
  ScopedTestClock clock{local_wall(2026, 3, 1, 23, 29, 30)};
  std::unique_ptr<platform::InProcessApp> running;
  std::unique_ptr<platform::HeadlessClient> client;
  std::mutex mutex;
  std::condition_variable passed;
  std::vector<PassRecord> passes;
  std::jthread scheduler;

  void SetUp() override {
    running =
        std::make_unique<platform::InProcessApp>(testing::program_spec_over_store(home.root() / "data"));
    ASSERT_TRUE(running->build_result().ok()) << running->build_result().message();
    client = std::make_unique<platform::HeadlessClient>(running->client());
  }

  void TearDown() override {
    scheduler = {};  // stops and joins the thread before the program goes
    running.reset();
  }

  void start() {
    platform::App& app = running->app();
    scheduler = std::jthread([this, &app](std::stop_token stop) {
      run_reminder_scheduler(app, stop, [this](const Result<ReminderPassPlan>& outcome) {
        PassRecord r;
        r.at = local_text(wall_now());
        if (!outcome.ok()) {
          r.failure = outcome.message();
        } else {
          for (const ReminderInstance& i : outcome.value().announced) r.announced.push_back(i.title);
          r.quiet = outcome.value().quiet;
          r.digest = outcome.value().digest_count;
        }
        std::lock_guard lock(mutex);
        passes.push_back(std::move(r));
        passed.notify_all();
      });
    });
    ASSERT_TRUE(wait_for_passes(1));
  }

  bool wait_for_passes(std::size_t n, chr::milliseconds wait = chr::seconds(10)) {
    std::unique_lock lock(mutex);
    return passed.wait_for(lock, wait, [&] { return passes.size() >= n; });
  }

  PassRecord last_pass() {
    std::lock_guard lock(mutex);
    return passes.back();
  }
  std::size_t pass_count() {
    std::lock_guard lock(mutex);
    return passes.size();
  }

  // Moves both clocks on, once the scheduler sleeps, and waits for the pass that this wakes.
  PassRecord advance_to(WallTime target) {
    const std::size_t before = pass_count();
    clock.wait_for_sleepers(1);
    clock.advance(target - clock.wall());
    EXPECT_TRUE(wait_for_passes(before + 1)) << "no pass by " << local_text(target);
    return last_pass();
  }

  void update_settings(const Json& patch) {
    auto answer = client->invoke("larkwell_settings_update", {{"patch", patch}});
    ASSERT_EQ(answer.status, 200) << answer.text;
  }

  std::string create_task(const std::string& title, const std::string& customer,
                          std::optional<WallTime> reminder, std::optional<std::string> due = std::nullopt) {
    Json draft{{"customerName", customer},
               {"title", title},
               {"note", ""},
               {"receivedAt", format_local_timestamp(wall_now())},
               {"attachmentPaths", Json::array()}};
    if (reminder) draft["reminderAt"] = format_local_timestamp(*reminder);
    if (due) draft["dueAt"] = *due;
    auto created = client->invoke("larkwell_create_task", {{"draft", draft}});
    EXPECT_EQ(created.status, 200) << created.text;
    return created.body.value("id", "");
  }

  std::vector<platform::RecordingNotifications::Shown> wait_for_notifications(std::size_t n) {
    auto& recorded = running->app().recorded_notifications();
    const auto deadline = chr::steady_clock::now() + chr::seconds(10);
    while (recorded.shown().size() < n && chr::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(chr::milliseconds(5));
    }
    return recorded.shown();
  }

  Result<std::optional<std::string>> preference(const std::string& key) {
    return read_storage(running->app(), [&](OpenStorage& s) { return read_preference(s.connection, key); });
  }
};

INSTANTIATE_TEST_SUITE_P(Zones, ReminderSchedulerTest, ::testing::Values("UTC", "Europe/Berlin"));

TEST_P(ReminderSchedulerTest, AReminderDueAtNineIsDeliveredOnTheNineOhOnePassAndOnce) {
  clock.set_wall(local_wall(2026, 3, 2, 8, 59, 59, 900));
  create_task("报价单", " 王总 ", local_wall(2026, 3, 2, 9, 0, 0));
  auto main_events = client->events("main");
  auto floating_events = client->events("floating");
  ASSERT_TRUE(main_events->connected() && floating_events->connected());
  start();
  EXPECT_EQ(last_pass().at, "2026-03-02 08:59:59");
  EXPECT_TRUE(last_pass().announced.empty());

  // 09:00:00.900 is not yet the pass's time.
  clock.wait_for_sleepers(1);
  clock.advance(chr::milliseconds(1000));
  EXPECT_FALSE(wait_for_passes(2, chr::milliseconds(200)));

  auto pass = advance_to(local_wall(2026, 3, 2, 9, 0, 1));
  EXPECT_EQ(pass.at, "2026-03-02 09:00:01");
  EXPECT_EQ(pass.announced, std::vector<std::string>{"报价单"});

  auto next = main_events->next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->first + " " + next->second.dump(), "larkwell-reminders-changed null");
  auto remind = floating_events->next_named("larkwell-floating-remind");
  ASSERT_TRUE(remind);
  ASSERT_TRUE(remind->is_object()) << *remind;
  EXPECT_EQ((*remind)["title"], "报价单");
  EXPECT_EQ((*remind)["status"], "delivered");
  EXPECT_TRUE(names_instant((*remind)["deliveredAt"], local_wall(2026, 3, 2, 9, 0, 1))) << *remind;

  auto shown = wait_for_notifications(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].notification.title, "报价单");
  EXPECT_EQ(shown[0].notification.body, "王总") << "trimmed";
  EXPECT_EQ(shown[0].notification.app_id, "com.ostrel.todo");

  // Once: the next passes leave it alone.
  EXPECT_TRUE(advance_to(local_wall(2026, 3, 2, 9, 1, 1)).announced.empty());
  EXPECT_TRUE(advance_to(local_wall(2026, 3, 2, 9, 2, 1)).announced.empty());
  EXPECT_EQ(main_events->next(chr::milliseconds(100)), std::nullopt);
  EXPECT_EQ(wait_for_notifications(1).size(), 1u);
  EXPECT_EQ(client->invoke("larkwell_list_reminders").body.size(), 1u) << "it waits for an answer";
}

TEST_P(ReminderSchedulerTest, AMinuteMissedWhileTheMachineSleptIsDeliveredOnTheNextPass) {
  clock.set_wall(local_wall(2026, 3, 2, 8, 59, 1));
  create_task("回电话", "李总", local_wall(2026, 3, 2, 9, 0, 0));
  start();
  // Suspended before the 09:00:01 pass: the wall clock moves on, the sleep does not count it.
  clock.wait_for_sleepers(1);
  clock.set_wall(local_wall(2026, 3, 2, 9, 7, 30));
  auto pass = advance_to(local_wall(2026, 3, 2, 9, 8, 30));
  EXPECT_EQ(pass.at, "2026-03-02 09:08:30");
  EXPECT_EQ(pass.announced, std::vector<std::string>{"回电话"});
  auto listed = client->invoke("larkwell_list_reminders").body;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(names_instant(listed[0]["deliveredAt"], local_wall(2026, 3, 2, 9, 8, 30))) << listed;
  // Back on the beat.
  EXPECT_EQ(advance_to(local_wall(2026, 3, 2, 9, 9, 1)).at, "2026-03-02 09:09:01");
}

TEST_P(ReminderSchedulerTest, QuietHoursAcrossMidnightHoldBackNotificationsAndTheDigest) {
  struct Case {
    bool quiet_enabled;
    std::vector<std::string> notified;  // titles
  };
  const Case cases[] = {
      {true, {"早会"}},
      // Switched off, the bounds count for nothing.
      {false, {"夜里的事", "Larkwell 每日提醒", "早会"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quiet_enabled ? "quiet hours on" : "quiet hours off");
    TearDown();
    passes.clear();
    std::filesystem::remove_all(home.root() / "data");
    clock.set_wall(local_wall(2026, 3, 1, 23, 29, 30));
    SetUp();
    update_settings({{"quietHoursEnabled", c.quiet_enabled},
                     {"quietHoursStart", "23:00"},
                     {"quietHoursEnd", "07:00"},
                     {"dailyReminderEnabled", true},
                     {"dailyReminderTime", "06:30"}});
    create_task("夜里的事", "王总", local_wall(2026, 3, 1, 23, 30, 0));
    create_task("早会", "", local_wall(2026, 3, 2, 7, 0, 0),
                format_local_timestamp(local_wall(2026, 3, 2, 18, 0, 0)));
    auto main_events = client->events("main");
    ASSERT_TRUE(main_events->connected());
    start();
    EXPECT_EQ(last_pass().quiet, c.quiet_enabled);

    auto night = advance_to(local_wall(2026, 3, 1, 23, 31, 1));
    EXPECT_EQ(night.announced, std::vector<std::string>{"夜里的事"});
    EXPECT_EQ(night.quiet, c.quiet_enabled);
    auto event = main_events->next();
    ASSERT_TRUE(event) << "the windows hear of it in quiet hours too";
    EXPECT_EQ(event->first, "larkwell-reminders-changed");

    // The digest falls due after midnight, still within the quiet hours: taken, never shown.
    auto dawn = advance_to(local_wall(2026, 3, 2, 6, 31, 1));
    EXPECT_EQ(dawn.quiet, c.quiet_enabled);
    EXPECT_EQ(dawn.digest, std::optional<std::int64_t>(1));
    EXPECT_EQ(preference("daily_reminder_last_date").value(), std::optional<std::string>("2026-03-02"));

    auto morning = advance_to(local_wall(2026, 3, 2, 7, 0, 1));
    EXPECT_FALSE(morning.quiet) << "the end of the quiet hours is not quiet";
    EXPECT_EQ(morning.announced, std::vector<std::string>{"早会"});
    EXPECT_EQ(morning.digest, std::nullopt) << "one digest a day";

    auto shown = wait_for_notifications(c.notified.size());
    std::vector<std::string> titles;
    for (const auto& s : shown) titles.push_back(s.notification.title);
    // Shown from pool threads, so in no promised order.
    std::vector<std::string> expected = c.notified;
    std::sort(titles.begin(), titles.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(titles, expected);
    for (const auto& s : shown) {
      if (s.notification.title == "Larkwell 每日提醒") {
        EXPECT_EQ(s.notification.body, "今天有 1 个任务待交付");
        EXPECT_TRUE(s.notification.actions.empty());
        EXPECT_FALSE(s.notification.stays_until_answered);
      } else if (s.notification.title == "早会") {
        EXPECT_EQ(s.notification.body, "到点了，点开浮球可以看详情");
      }
    }
  }
}

TEST_P(ReminderSchedulerTest, TheFirstPassAnnouncesWhatWaitsFromBeforeEachOnce) {
  clock.set_wall(local_wall(2026, 3, 2, 8, 0, 1));
  create_task("昨天的", "王总", local_wall(2026, 3, 1, 18, 0, 0));
  create_task("现在的", "李总", local_wall(2026, 3, 2, 8, 0, 0));
  // An earlier run delivered the first one and was closed before anybody answered it.
  auto delivered = read_storage(running->app(), [](OpenStorage& s) {
    return deliver_due_reminders(s.connection,
                                 local_offset_time(to_time_point(local_wall(2026, 3, 1, 18, 0, 1))));
  });
  ASSERT_TRUE(delivered.ok());
  ASSERT_EQ(delivered->size(), 1u);
  auto floating_events = client->events("floating");
  ASSERT_TRUE(floating_events->connected());
  start();
  EXPECT_EQ(last_pass().announced, (std::vector<std::string>{"现在的", "昨天的"}));
  auto remind = floating_events->next_named("larkwell-floating-remind");
  ASSERT_TRUE(remind);
  EXPECT_EQ((*remind)["title"], "现在的") << "the first announced";
  EXPECT_EQ(wait_for_notifications(2).size(), 2u);
  EXPECT_TRUE(advance_to(local_wall(2026, 3, 2, 8, 1, 1)).announced.empty())
      << "only the first pass looks back";
}

TEST_P(ReminderSchedulerTest, AFailureIsReportedOnceUntilAPassSucceeds) {
  auto break_settings = [&](const char* text) {
    auto done = read_storage(running->app(), [&](OpenStorage& s) {
      return s.connection.execute(
          std::string("INSERT OR REPLACE INTO app_preferences(key, value) VALUES ('app_settings', '") + text +
          "')");
    });
    ASSERT_TRUE(done.ok()) << done.message();
  };
  auto main_events = client->events("main");
  ASSERT_TRUE(main_events->connected());
  break_settings("{broken");
  start();
  const std::string failure = last_pass().failure;
  ASSERT_FALSE(failure.empty());
  auto advance_minute = [&] { return advance_to(clock.wall() + delay_to_next_pass(clock.wall())); };
  EXPECT_EQ(advance_minute().failure, failure);
  EXPECT_EQ(advance_minute().failure, failure);
  auto reported = main_events->next();
  ASSERT_TRUE(reported);
  EXPECT_EQ(reported->first, "larkwell-system-error");
  EXPECT_EQ(reported->second, failure);
  EXPECT_EQ(main_events->next(chr::milliseconds(100)), std::nullopt) << "three failed passes, one report";

  auto repaired = read_storage(running->app(), [](OpenStorage& s) {
    return s.connection.execute("DELETE FROM app_preferences WHERE key = 'app_settings'");
  });
  ASSERT_TRUE(repaired.ok());
  EXPECT_EQ(advance_minute().failure, "");
  break_settings("{broken");
  EXPECT_EQ(advance_minute().failure, failure);
  reported = main_events->next();
  ASSERT_TRUE(reported) << "a success in between re-arms the report";
  EXPECT_EQ(reported->second, failure);
}

TEST_P(ReminderSchedulerTest, ABrokenStoreLockHasTheSchedulersOwnWords) {
  auto main_events = client->events("main");
  ASSERT_TRUE(main_events->connected());
  running->app().state<StorageState>().slot.mark_poisoned();
  start();
  EXPECT_EQ(last_pass().failure, "提醒未能读取任务");
  auto reported = main_events->next();
  ASSERT_TRUE(reported);
  EXPECT_EQ(reported->first + " " + reported->second.dump(), "larkwell-system-error \"提醒未能读取任务\"");
}

}  // namespace
}  // namespace larkwell
