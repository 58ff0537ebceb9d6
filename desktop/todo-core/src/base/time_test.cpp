#include "base/time.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/test_support/scoped_env.h"

namespace larkwell {
namespace {

using testing::ScopedTimeZone;
namespace chr = std::chrono;

TimePoint utc(std::string_view text) {
  auto t = parse_rfc3339(text);
  EXPECT_TRUE(t) << text;
  return t.value_or(TimePoint{});
}

LocalTime local(int y, unsigned m, unsigned d, int h, int mi, int s = 0) {
  return LocalTime{chr::local_days{chr::year{y} / m / d}.time_since_epoch()} + chr::hours(h) +
         chr::minutes(mi) + chr::seconds(s);
}

TEST(Rfc3339, ParsesAnyOffsetAndSeparator) {
  struct Case {
    const char* text;
    const char* utc;  // nullptr: refused
  };
  const Case cases[] = {
      {"2026-03-01T08:00:00+08:00", "2026-03-01T00:00:00.000Z"},
      {"2026-03-01t08:00:00+08:00", "2026-03-01T00:00:00.000Z"},
      {"2026-03-01 08:00:00+08:00", "2026-03-01T00:00:00.000Z"},
      {"2026-03-01T00:00:00.000Z", "2026-03-01T00:00:00.000Z"},
      {"2026-03-01T00:00:00z", "2026-03-01T00:00:00.000Z"},
      {"2026-02-28T19:30:00-04:30", "2026-03-01T00:00:00.000Z"},
      {"2026-03-01T00:00:00-00:00", "2026-03-01T00:00:00.000Z"},
      {"2026-03-01T00:00:00.5Z", "2026-03-01T00:00:00.500Z"},
      {"2026-03-01T00:00:00.123456789Z", "2026-03-01T00:00:00.123Z"},
      {"2024-02-29T23:59:59.999+00:00", "2024-02-29T23:59:59.999Z"},
      {"2026-12-31T23:59:60Z", "2027-01-01T00:00:00.000Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
      {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
      {"2026-03-01T00:00:00", nullptr},       // no offset
      {"2026-03-01", nullptr},                // date only
      {"2026-03-01T00:00Z", nullptr},         // no seconds
      {"2026-03-01T00:00:00.Z", nullptr},     // empty fraction
      {"2026-03-01T00:00:00+0800", nullptr},  // offset without colon
      {"2026-03-01T00:00:00+08", nullptr},
      {"2026-03-01T00:00:00+24:00", nullptr},
      {"2026-03-01T00:00:00+08:60", nullptr},
      {"2026-02-29T00:00:00Z", nullptr},  // not a leap year
      {"2026-13-01T00:00:00Z", nullptr},
      {"2026-00-01T00:00:00Z", nullptr},
      {"2026-03-01T24:00:00Z", nullptr},
      {"2026-03-01T00:60:00Z", nullptr},
      {"2026-03-01T00:00:61Z", nullptr},
      {"2026-3-01T00:00:00Z", nullptr},
      {" 2026-03-01T00:00:00Z", nullptr},
      {"2026-03-01T00:00:00Z ", nullptr},
      {"2026-03-01_00:00:00Z", nullptr},
      {"2026-03-01T00:00:00ZZ", nullptr},
      {"+2026-03-01T00:00:00Z", nullptr},
      {"", nullptr},
  };
  for (const char* zone_name : {"UTC", "America/New_York"}) {  // UTC forms never depend on the zone
    ScopedTimeZone zone(zone_name);
    for (const Case& c : cases) {
      auto t = parse_rfc3339(c.text);
      if (!c.utc) {
        EXPECT_FALSE(t) << c.text;
        continue;
      }
      ASSERT_TRUE(t) << c.text;
      EXPECT_EQ(format_utc_timestamp(*t), c.utc) << zone_name << " " << c.text;
    }
  }
}

TEST(Rfc3339, SameInstant) {
  using Opt = std::optional<std::string_view>;
  struct Case {
    Opt a, b;
    bool same;
  };
  const Case cases[] = {
      {"2026-03-01T08:00:00+08:00", "2026-03-01T00:00:00.000Z", true},
      {"2026-03-01T08:00:00+08:00", "2026-03-01 00:00:00z", true},
      {"2026-03-01T00:00:00.000Z", "2026-03-01T00:00:00.001Z", false},
      {"2026-03-01T00:00:00.0001Z", "2026-03-01T00:00:00.0002Z", false},
      {"2026-03-01T00:00:00Z", std::nullopt, false},
      {std::nullopt, "2026-03-01T00:00:00Z", false},
      {std::nullopt, std::nullopt, true},
      {"tomorrow", "tomorrow", false},
      {"2026-03-01T00:00:00Z", "2026-03-01T00:00:00", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_instant(c.a, c.b), c.same) << c.a.value_or("(none)") << " / " << c.b.value_or("(none)");
  }
  std::optional<std::string> stored = "2026-03-01T00:00:00.000Z";
  EXPECT_TRUE(same_instant(stored, std::string("2026-03-01T09:00:00+09:00")));
}

TEST(Rfc3339, StoreStampsHaveOneForm) {
  ScopedTestClock clock(WallTime(chr::sys_days(chr::year{2026} / 3 / 1)) + chr::hours(8) +
                        chr::nanoseconds(1'234'567));
  EXPECT_EQ(now_timestamp(), "2026-03-01T08:00:00.001Z");
  clock.advance(chr::milliseconds(999));
  EXPECT_EQ(now_timestamp(), "2026-03-01T08:00:01.000Z");
  // Text order is time order among the store's own stamps, also before 1970.
  EXPECT_EQ(format_utc_timestamp(utc("1969-12-31T23:59:59.999Z")), "1969-12-31T23:59:59.999Z");
  EXPECT_LT(format_utc_timestamp(utc("1969-12-31T23:59:59.999Z")),
            format_utc_timestamp(utc("1970-01-01T00:00:00Z")));
}

struct LocalCase {
  const char* zone;
  const char* instant;
  const char* local;
};

TEST(Rfc3339, WrittenBackWithItsOwnOffset) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"2026-03-01T08:00:00+08:00", "2026-03-01T08:00:00+08:00"},
      {"2026-03-01t08:00:00z", "2026-03-01T08:00:00+00:00"},
      {"2026-03-01 23:30:00-05:30", "2026-03-01T23:30:00-05:30"},
      {"2026-03-01T08:00:00.5+08:00", "2026-03-01T08:00:00.500+08:00"},
      {"2026-03-01T08:00:00.000+08:00", "2026-03-01T08:00:00+08:00"},
      {"2026-03-01T08:00:00.1234+08:00", "2026-03-01T08:00:00.123400+08:00"},
      {"2026-03-01T08:00:00.123456789Z", "2026-03-01T08:00:00.123456789+00:00"},
      {"2026-03-01T08:00:00.1234567891Z", "2026-03-01T08:00:00.123456789+00:00"},
      {"2026-12-31T23:59:60Z", "2027-01-01T00:00:00+00:00"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_rfc3339_offset(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(format_rfc3339_offset(*parsed), c.written) << c.text;
    EXPECT_EQ(parsed->instant, utc(c.text)) << c.text;
  }
  EXPECT_FALSE(parse_rfc3339_offset("2026-03-01T08:00:00"));
}

TEST(LocalTimestamp, CarriesTheOffsetOfEachInstant) {
  const LocalCase cases[] = {
      {"UTC", "2026-03-01T00:00:00Z", "2026-03-01T00:00:00.000+00:00"},
      {"Asia/Shanghai", "2026-03-01T00:00:00.250Z", "2026-03-01T08:00:00.250+08:00"},
      {"America/New_York", "2026-03-08T06:59:59.999Z", "2026-03-08T01:59:59.999-05:00"},
      {"America/New_York", "2026-03-08T07:00:00Z", "2026-03-08T03:00:00.000-04:00"},
      {"America/New_York", "2026-11-01T05:30:00Z", "2026-11-01T01:30:00.000-04:00"},
      {"America/New_York", "2026-11-01T06:30:00Z", "2026-11-01T01:30:00.000-05:00"},
      {"Europe/Berlin", "2026-03-29T00:59:59Z", "2026-03-29T01:59:59.000+01:00"},
      {"Europe/Berlin", "2026-03-29T01:00:00Z", "2026-03-29T03:00:00.000+02:00"},
      {"Europe/Berlin", "2026-10-25T00:30:00Z", "2026-10-25T02:30:00.000+02:00"},
      {"Europe/Berlin", "2026-10-25T01:30:00Z", "2026-10-25T02:30:00.000+01:00"},
      {"Australia/Lord_Howe", "2026-04-04T15:00:00Z", "2026-04-05T01:30:00.000+10:30"},
      {"America/St_Johns", "2026-01-15T12:00:00Z", "2026-01-15T08:30:00.000-03:30"},
      // Berlin's local mean time was +00:53:28: the text keeps whole minutes and the same instant.
      {"Europe/Berlin", "1890-01-01T00:00:00Z", "1890-01-01T00:53:00.000+00:53"},
  };
  for (const LocalCase& c : cases) {
    ScopedTimeZone zone(c.zone);
    std::string text = format_local_timestamp(utc(c.instant));
    EXPECT_EQ(text, c.local) << c.zone << " " << c.instant;
    EXPECT_TRUE(same_instant(text, c.instant)) << c.zone << " " << c.instant;
  }
}

TEST(LocalTimestamp, FollowsTzChanges) {
  TimePoint t = utc("2026-07-01T12:00:00Z");
  {
    ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(format_local_timestamp(t), "2026-07-01T14:00:00.000+02:00");
    EXPECT_EQ(local_utc_offset(t), chr::hours(2));
  }
  {
    ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(format_local_timestamp(t), "2026-07-01T08:00:00.000-04:00");
    EXPECT_EQ(local_utc_offset(t), chr::hours(-4));
  }
}

TEST(LocalCalendar, DatesAndPatterns) {
  struct Case {
    const char* zone;
    const char* instant;
    const char* date;
    const char* pattern;
    const char* formatted;
  };
  const Case cases[] = {
      {"Asia/Shanghai", "2026-02-28T16:00:00Z", "2026-03-01", "%Y-%m-%d %H:%M", "2026-03-01 00:00"},
      {"America/New_York", "2026-03-01T04:59:00Z", "2026-02-28", "%H:%M", "23:59"},
      {"UTC", "2026-03-01T04:59:07Z", "2026-03-01", "%Y%m%d-%H%M%S", "20260301-045907"},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(format_date(local_date(utc(c.instant))), c.date) << c.zone << " " << c.instant;
    EXPECT_EQ(format_local(utc(c.instant), c.pattern), c.formatted) << c.zone << " " << c.instant;
  }
  EXPECT_EQ(format_utc(utc("2026-03-01T08:00:00+08:00"), "%Y-%m-%d %H:%M:%S"), "2026-03-01 00:00:00");
}

TEST(LocalCalendar, ResolvesGapsAndOverlaps) {
  struct Case {
    const char* zone;
    LocalTime reading;
    LocalTimeKind kind;
    const char* earliest;  // nullptr when missing
    const char* latest;
  };
  const Case cases[] = {
      {"UTC", local(2026, 3, 8, 2, 30), LocalTimeKind::unique, "2026-03-08T02:30:00Z",
       "2026-03-08T02:30:00Z"},
      {"America/New_York", local(2026, 3, 8, 1, 59, 59), LocalTimeKind::unique, "2026-03-08T06:59:59Z",
       "2026-03-08T06:59:59Z"},
      {"America/New_York", local(2026, 3, 8, 2, 0), LocalTimeKind::missing, nullptr, nullptr},
      {"America/New_York", local(2026, 3, 8, 2, 59, 59), LocalTimeKind::missing, nullptr, nullptr},
      {"America/New_York", local(2026, 3, 8, 3, 0), LocalTimeKind::unique, "2026-03-08T07:00:00Z",
       "2026-03-08T07:00:00Z"},
      {"America/New_York", local(2026, 11, 1, 0, 59, 59), LocalTimeKind::unique, "2026-11-01T04:59:59Z",
       "2026-11-01T04:59:59Z"},
      {"America/New_York", local(2026, 11, 1, 1, 0), LocalTimeKind::ambiguous, "2026-11-01T05:00:00Z",
       "2026-11-01T06:00:00Z"},
      {"America/New_York", local(2026, 11, 1, 1, 30), LocalTimeKind::ambiguous, "2026-11-01T05:30:00Z",
       "2026-11-01T06:30:00Z"},
      {"America/New_York", local(2026, 11, 1, 2, 0), LocalTimeKind::unique, "2026-11-01T07:00:00Z",
       "2026-11-01T07:00:00Z"},
      {"Europe/Berlin", local(2026, 3, 29, 2, 30), LocalTimeKind::missing, nullptr, nullptr},
      {"Europe/Berlin", local(2026, 10, 25, 2, 30), LocalTimeKind::ambiguous, "2026-10-25T00:30:00Z",
       "2026-10-25T01:30:00Z"},
      {"Australia/Lord_Howe", local(2026, 10, 4, 2, 15), LocalTimeKind::missing, nullptr, nullptr},
      {"Australia/Lord_Howe", local(2026, 4, 5, 1, 45), LocalTimeKind::ambiguous, "2026-04-04T14:45:00Z",
       "2026-04-04T15:15:00Z"},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    LocalTimeResolution r = resolve_local_time(c.reading);
    EXPECT_EQ(r.kind, c.kind) << c.zone << " " << c.reading.time_since_epoch().count();
    std::optional<TimePoint> instant = local_to_instant(c.reading);
    if (!c.earliest) {
      EXPECT_FALSE(instant) << c.zone;
      continue;
    }
    EXPECT_EQ(format_utc_timestamp(r.earliest), format_utc_timestamp(utc(c.earliest))) << c.zone;
    EXPECT_EQ(format_utc_timestamp(r.latest), format_utc_timestamp(utc(c.latest))) << c.zone;
    ASSERT_TRUE(instant) << c.zone;
    EXPECT_EQ(*instant, r.earliest) << c.zone;
  }
}

TEST(LocalCalendar, MissingReadingsMoveForwardByTheMinute) {
  struct Case {
    const char* zone;
    LocalTime reading;
    int forward_minutes;
    const char* expected;  // local text; nullptr when none exists within the bound
  };
  chr::microseconds fraction(250'000);
  const Case cases[] = {
      {"America/New_York", local(2026, 3, 8, 2, 30), 180, "2026-03-08T03:00:00.000-04:00"},
      {"America/New_York", local(2026, 3, 8, 2, 30, 15) + fraction, 180, "2026-03-08T03:00:15.250-04:00"},
      {"America/New_York", local(2026, 3, 8, 2, 0), 60, "2026-03-08T03:00:00.000-04:00"},
      {"America/New_York", local(2026, 3, 8, 2, 0), 59, nullptr},
      {"America/New_York", local(2026, 3, 8, 2, 30), 0, nullptr},
      {"America/New_York", local(2026, 11, 1, 1, 30), 180, "2026-11-01T01:30:00.000-04:00"},
      {"Europe/Berlin", local(2026, 3, 29, 2, 59, 59), 180, "2026-03-29T03:00:59.000+02:00"},
      {"Australia/Lord_Howe", local(2026, 10, 4, 2, 0), 180, "2026-10-04T02:30:00.000+11:00"},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    std::optional<TimePoint> t = local_to_instant(c.reading, c.forward_minutes);
    if (!c.expected) {
      EXPECT_FALSE(t) << c.zone << " +" << c.forward_minutes;
      continue;
    }
    ASSERT_TRUE(t) << c.zone;
    EXPECT_EQ(format_local_timestamp(*t), c.expected) << c.zone;
  }
}

TEST(LocalCalendar, RoundTripsAcrossTransitions) {
  struct Case {
    const char* zone;
    const char* around;
  };
  const Case cases[] = {
      {"America/New_York", "2026-03-08T07:00:00Z"},    {"America/New_York", "2026-11-01T06:00:00Z"},
      {"Europe/Berlin", "2026-03-29T01:00:00Z"},       {"Europe/Berlin", "2026-10-25T01:00:00Z"},
      {"Australia/Lord_Howe", "2026-04-04T15:00:00Z"}, {"UTC", "2026-06-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    const TimePoint centre = utc(c.around);
    for (chr::minutes step = -chr::hours(26); step <= chr::hours(26); step += chr::minutes(10)) {
      const TimePoint t = centre + step + chr::milliseconds(123);
      const std::string text = format_local_timestamp(t);
      ASSERT_EQ(parse_rfc3339(text), t) << c.zone << " " << text;
      // The reading names t, or an earlier instant when it happens twice.
      const LocalTimeResolution r = resolve_local_time(to_local(t));
      ASSERT_NE(r.kind, LocalTimeKind::missing) << text;
      ASSERT_TRUE(r.earliest == t || r.latest == t) << text;
      ASSERT_EQ(format_date(local_date(t)), text.substr(0, 10)) << text;
    }
  }
}

TEST(LocalCalendar, MidnightOfADay) {
  struct Case {
    const char* zone;
    Date day;
    const char* instant;
  };
  using chr::year;
  const Case cases[] = {
      {"UTC", year{2026} / 3 / 8, "2026-03-08T00:00:00Z"},
      {"Asia/Shanghai", year{2026} / 3 / 1, "2026-02-28T16:00:00Z"},
      {"America/New_York", year{2026} / 3 / 8, "2026-03-08T05:00:00Z"},
      {"America/New_York", year{2026} / 3 / 9, "2026-03-09T04:00:00Z"},
      // Havana skips from 00:00 to 01:00 and repeats 00:00..01:00 in November.
      {"America/Havana", year{2026} / 3 / 8, "2026-03-08T05:00:00Z"},
      {"America/Havana", year{2026} / 11 / 1, "2026-11-01T04:00:00Z"},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(format_utc_timestamp(local_midnight(c.day)), format_utc_timestamp(utc(c.instant)))
        << c.zone << " " << format_date(c.day);
  }
}

TEST(TypedDates, ParseOnlyTheCanonicalForm) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"2025-03-07", true},  {"2024-02-29", true},   {"0001-01-01", true},   {"9999-12-31", true},
      {"2025-3-7", false},   {" 2025-03-07", false}, {"2025-03-07 ", false}, {"2025-03-07T00:00", false},
      {"2025-02-29", false}, {"2025-04-31", false},  {"2025-13-01", false},  {"2025-00-10", false},
      {"2025/03/07", false}, {"20250307", false},    {"+025-03-07", false},  {"", false},
  };
  for (const Case& c : cases) {
    auto d = parse_date(c.text);
    EXPECT_EQ(d.has_value(), c.valid) << c.text;
    if (d) {
      EXPECT_EQ(format_date(*d), c.text);
    }
  }
}

TEST(TypedDates, HourMinute) {
  struct Case {
    const char* text;
    int minutes;  // -1: refused
  };
  const Case cases[] = {
      {"00:00", 0}, {"09:00", 540}, {"23:59", 1439}, {"24:00", -1},    {"12:60", -1},
      {"9:00", -1}, {"09:0", -1},   {"09-00", -1},   {"09:00:00", -1}, {"", -1},
  };
  for (const Case& c : cases) {
    auto m = parse_hour_minute(c.text);
    if (c.minutes < 0) {
      EXPECT_FALSE(m) << c.text;
      continue;
    }
    ASSERT_TRUE(m) << c.text;
    EXPECT_EQ(m->count(), c.minutes);
    EXPECT_EQ(format_hour_minute(*m), c.text);
  }
}

}  // namespace
}  // namespace larkwell
