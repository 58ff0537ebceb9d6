// A pass's plan on a real store, and the scheduler's timing and words.
#include "store/reminder_pass.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "store/reminder_time.h"
#include "store/reminders.h"
#include "store/settings_rows.h"
#include "test_support/store_fixture.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

namespace chr = std::chrono;
using test::StoreFixture;

// The instant at which the local clock shows that reading.
WallTime local_wall(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  const LocalTime reading = chr::local_days(chr::year(y) / mo / d) + chr::hours(h) + chr::minutes(mi) +
                            chr::seconds(s) + chr::milliseconds(ms);
  return WallTime(local_to_instant(reading).value().time_since_epoch());
}

TEST(ReminderSchedulerTiming, SleepsUntilOneSecondPastTheNextMinute) {
  struct Case {
    int h, m, s, ms;
    chr::milliseconds delay;
  };
  const Case cases[] = {
      {8, 59, 59, 900, chr::milliseconds(1100)},  // started just before a minute: the pass comes soon
      {9, 15, 42, 300, chr::milliseconds(18700)}, {9, 16, 1, 250, chr::milliseconds(59750)},
      {9, 16, 1, 0, chr::milliseconds(60000)},  // a pass on time keeps the beat
      {9, 16, 0, 0, chr::milliseconds(61000)},    {9, 16, 59, 999, chr::milliseconds(1001)},
  };
  for (const char* zone : {"UTC", "Asia/Kolkata", "America/New_York"}) {
    test::ScopedTimeZone tz(zone);
    for (const Case& c : cases) {
      EXPECT_EQ(delay_to_next_pass(local_wall(2026, 3, 2, c.h, c.m, c.s, c.ms)), c.delay)
          << zone << " " << c.h << ":" << c.m << ":" << c.s << "." << c.ms;
    }
  }
}

TEST(ReminderSchedulerTexts, DigestAndSnooze) {
  const std::pair<const char*, const char*> words[] = {
      {"事项", "完成"}, {"科目", "完成"}, {"客户", "交付"}, {"事项 ", "交付"}, {"", "交付"}};
  for (const auto& [label, word] : words) EXPECT_EQ(digest_word(label), word) << label;
  EXPECT_EQ(digest_text(2, "完成"), "今天有 2 个任务待完成");
  EXPECT_EQ(digest_text(3, "交付"), "今天有 3 个任务待交付");

  const std::pair<std::uint16_t, const char*> labels[] = {
      {10, "稍后 10 分钟"}, {30, "稍后 30 分钟"}, {60, "稍后 1 小时"}, {90, "稍后 90 分钟"},
      {120, "稍后 2 小时"}, {180, "稍后 3 小时"}, {5, "稍后 5 分钟"}};
  for (const auto& [minutes, label] : labels) EXPECT_EQ(snooze_button_label(minutes), label) << minutes;
}

class ReminderPass : public ::testing::TestWithParam<const char*> {
 protected:
  // A task whose reminder row `row` triggers at the local reading `at`.
  void remind(std::string_view task, std::string_view row, WallTime at) {
    const std::string trigger = format_offset_time(local_offset_time(to_time_point(at)));
    store_.insert_task(task, {{"reminder_at", trigger}, {"reminder_revision", std::int64_t{1}}});
    store_.insert_reminder(
        row, task, {{"revision", std::int64_t{1}}, {"original_at", trigger}, {"next_trigger_at", trigger}});
  }

  std::vector<std::string> announced(bool first_pass) {
    auto plan = plan_reminder_pass(store_.db(), first_pass);
    EXPECT_TRUE(plan.ok()) << plan.message();
    if (!plan.ok()) return {};
    last_ = std::move(*plan);
    std::vector<std::string> ids;
    for (const ReminderInstance& r : last_.announced) ids.push_back(r.instance_id);
    return ids;
  }

  test::ScopedTimeZone zone_{GetParam()};
  StoreFixture store_;
  ScopedTestClock clock_{local_wall(2026, 3, 1, 23, 30, 5)};
  ReminderPassPlan last_;
};

INSTANTIATE_TEST_SUITE_P(Zones, ReminderPass, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(ReminderPass, TheFirstPassAddsWhatWaitsAndQuietHoursFollowTheLocalClock) {
  auto updated = update_app_settings(store_.db(), {{"customerLabel", "事项"},
                                                   {"reminderSnoozeMinutes", 30},
                                                   {"quietHoursEnabled", true},
                                                   {"quietHoursStart", "23:00"},
                                                   {"quietHoursEnd", "07:00"}});
  ASSERT_TRUE(updated.ok()) << updated.message();
  remind("earlier", "r-earlier", local_wall(2026, 3, 1, 18, 0, 0));
  remind("now", "r-now", local_wall(2026, 3, 1, 23, 30, 0));
  remind("morning", "r-morning", local_wall(2026, 3, 2, 8, 0, 0));
  // An earlier run delivered the first and ended before anybody answered it.
  ASSERT_TRUE(
      deliver_due_reminders(store_.db(), local_offset_time(to_time_point(local_wall(2026, 3, 1, 18, 0, 1))))
          .ok());

  EXPECT_EQ(announced(true), (std::vector<std::string>{"r-now", "r-earlier"}))
      << "delivered now first, each once";
  EXPECT_TRUE(last_.quiet);
  EXPECT_EQ(last_.digest_word, "完成");
  EXPECT_EQ(last_.snooze_minutes, 30);
  EXPECT_EQ(last_.digest_count, std::nullopt) << "no digest asked for";
  EXPECT_TRUE(announced(false).empty()) << "only the first pass looks back";

  clock_.set_wall(local_wall(2026, 3, 2, 7, 0, 1));
  EXPECT_TRUE(announced(false).empty());
  EXPECT_FALSE(last_.quiet) << "the end of the quiet hours is not quiet";
  clock_.set_wall(local_wall(2026, 3, 2, 8, 0, 1));
  EXPECT_EQ(announced(false), std::vector<std::string>{"r-morning"});
}

}  // namespace
}  // namespace larkwell
