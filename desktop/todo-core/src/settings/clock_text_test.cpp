#include "settings/clock_text.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace larkwell {
namespace {

TEST(ClockText, Validity) {
  for (const char* text : {"00:00", "23:59", "09:00", "12:30"})
    EXPECT_TRUE(is_valid_clock_text(text)) << text;
  for (const char* text : {"24:00", "23:60", "9:00", "09-00", " 09:00", "09:00 ", "0900", "09:00:00", "",
                           "\xEF\xBC\x90\xEF\xBC\x99:00", "ab:cd", "-1:00"}) {
    EXPECT_FALSE(is_valid_clock_text(text)) << text;
  }
}

TEST(ClockText, QuietHours) {
  struct Case {
    const char* start;
    const char* end;
    const char* now;
    bool quiet;
  };
  const Case cases[] = {
      {"23:00", "07:00", "23:00", true},  {"23:00", "07:00", "06:59", true},
      {"23:00", "07:00", "00:00", true},  {"23:00", "07:00", "07:00", false},
      {"23:00", "07:00", "22:59", false}, {"09:00", "17:00", "09:00", true},
      {"09:00", "17:00", "16:59", true},  {"09:00", "17:00", "17:00", false},
      {"09:00", "17:00", "08:59", false}, {"12:00", "12:00", "03:17", true},
      {"12:00", "12:00", "12:00", true},  {"25:00", "07:00", "03:00", false},
      {"23:00", "", "03:00", false},      {"23:00", "7:00", "03:00", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(within_quiet_hours(c.start, c.end, std::string_view(c.now)), c.quiet)
        << c.start << "-" << c.end << " at " << c.now;
  }
}

TEST(ClockText, QuietHoursUseTheLocalClockAndIgnoreSeconds) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // 2026-01-15T21:59:59Z is 22:59:59 in Berlin (UTC+1): not yet quiet; a second later it is.
  const TimePoint before = std::chrono::sys_days{std::chrono::year{2026} / 1 / 15} + std::chrono::hours{21} +
                           std::chrono::minutes{59} + std::chrono::seconds{59};
  EXPECT_FALSE(within_quiet_hours("23:00", "07:00", before));
  EXPECT_TRUE(within_quiet_hours("23:00", "07:00", before + std::chrono::seconds{1}));
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_FALSE(within_quiet_hours("23:00", "07:00", before + std::chrono::seconds{1}));
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace larkwell
