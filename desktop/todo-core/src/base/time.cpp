#include "base/time.h"

#include <time.h>

#include <array>
#include <cstdio>
#include <vector>

namespace larkwell {

namespace chr = std::chrono;

namespace {

using Seconds = chr::sys_seconds;

// Seconds of the local zone's offset at an instant; the C library honours TZ once tzset() ran.
struct LocalFields {
  struct tm tm {};
  long offset = 0;
  bool ok = false;
};

LocalFields local_fields(Seconds s) {
  LocalFields f;
  time_t t = static_cast<time_t>(s.time_since_epoch().count());
  f.ok = localtime_r(&t, &f.tm) != nullptr;
  if (f.ok) f.offset = f.tm.tm_gmtoff;
  return f;
}

long offset_at(Seconds s) { return local_fields(s).offset; }

// Re-reads TZ when it changed since the last call, so a zone set by setenv() applies at once.
void refresh_zone() { tzset(); }

void append_2(std::string& out, unsigned v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void append_year(std::string& out, int y) {
  char buf[16];
  std::snprintf(buf, sizeof buf, y < 0 ? "%05d" : "%04d", y);
  out += buf;
}

// "YYYY-MM-DDTHH:MM:SS.mmm" of a clock reading given as a day count and the time since midnight.
std::string format_reading(chr::sys_time<chr::microseconds> reading) {
  auto day = chr::floor<chr::days>(reading);
  chr::year_month_day ymd{day};
  chr::hh_mm_ss<chr::milliseconds> tod{chr::floor<chr::milliseconds>(reading - day)};
  std::string out;
  out.reserve(29);
  append_year(out, static_cast<int>(ymd.year()));
  out.push_back('-');
  append_2(out, static_cast<unsigned>(ymd.month()));
  out.push_back('-');
  append_2(out, static_cast<unsigned>(ymd.day()));
  out.push_back('T');
  append_2(out, static_cast<unsigned>(tod.hours().count()));
  out.push_back(':');
  append_2(out, static_cast<unsigned>(tod.minutes().count()));
  out.push_back(':');
  append_2(out, static_cast<unsigned>(tod.seconds().count()));
  out.push_back('.');
  auto ms = static_cast<unsigned>(tod.subseconds().count());
  out.push_back(static_cast<char>('0' + ms / 100));
  append_2(out, ms % 100);
  return out;
}

// Fixed-width decimal field; false when any character is not a digit.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

std::optional<Date> make_date(int y, int m, int d) {
  Date date{chr::year{y}, chr::month{static_cast<unsigned>(m)}, chr::day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string strftime_text(const struct tm& tm, const char* pattern) {
  std::array<char, 256> buf;
  std::size_t n = std::strftime(buf.data(), buf.size(), pattern, &tm);
  if (n == 0 && pattern[0] != '\0') {
    std::vector<char> big(4096);
    n = std::strftime(big.data(), big.size(), pattern, &tm);
    return std::string(big.data(), n);
  }
  return std::string(buf.data(), n);
}

}  // namespace

TimePoint to_time_point(WallTime time) { return chr::floor<chr::microseconds>(time); }

std::string format_utc_timestamp(TimePoint time) {
  std::string out = format_reading(time);
  out.push_back('Z');
  return out;
}

std::string format_utc_timestamp(WallTime time) { return format_utc_timestamp(to_time_point(time)); }

std::string now_timestamp() { return format_utc_timestamp(wall_now()); }

std::string format_local_timestamp(TimePoint time) {
  refresh_zone();
  long offset = offset_at(chr::floor<chr::seconds>(time));
  long minutes = offset / 60;  // towards zero: RFC 3339 offsets have no seconds
  return format_reading(time + chr::minutes(minutes)) + format_utc_offset(chr::minutes(minutes));
}

std::string format_local_timestamp(WallTime time) { return format_local_timestamp(to_time_point(time)); }

std::string local_now_timestamp() { return format_local_timestamp(wall_now()); }

std::optional<OffsetDateTime> parse_rfc3339_offset(std::string_view text) {
  int y, mo, d, h, mi, s;
  if (!digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, mo) ||
      text[7] != '-' || !digits(text, 8, 2, d))
    return std::nullopt;
  char sep = text[10];
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  if (!digits(text, 11, 2, h) || text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' ||
      !digits(text, 17, 2, s))
    return std::nullopt;
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  auto date = make_date(y, mo, d);
  if (!date) return std::nullopt;

  std::size_t pos = 19;
  chr::microseconds fraction{0};
  int nanos = 0;
  if (text[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    long long micros = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (pos - start < 6)
        micros = micros * 10 + (text[pos] - '0');
      else if (pos - start < 9)
        nanos = nanos * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    for (std::size_t n = pos - start; n < 6; ++n) micros *= 10;
    for (std::size_t n = pos - start < 6 ? 6 : pos - start; n < 9; ++n) nanos *= 10;
    fraction = chr::microseconds(micros);
  }
  if (pos >= text.size()) return std::nullopt;
  chr::minutes offset{0};
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    int oh, om;
    if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !digits(text, pos + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = chr::minutes(oh * 60 + om);
    if (text[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  TimePoint reading = chr::sys_days(*date) + chr::hours(h) + chr::minutes(mi) + chr::seconds(s) + fraction;
  return OffsetDateTime{reading - offset, nanos, offset};
}

std::optional<TimePoint> parse_rfc3339(std::string_view text) {
  auto parsed = parse_rfc3339_offset(text);
  if (!parsed) return std::nullopt;
  return parsed->instant;
}

std::string format_rfc3339_offset(const OffsetDateTime& time) {
  const chr::sys_time<chr::microseconds> reading = time.instant + time.offset;
  const auto day = chr::floor<chr::days>(reading);
  const chr::year_month_day ymd{day};
  const chr::hh_mm_ss<chr::microseconds> tod{reading - day};
  std::string out;
  append_year(out, static_cast<int>(ymd.year()));
  out.push_back('-');
  append_2(out, static_cast<unsigned>(ymd.month()));
  out.push_back('-');
  append_2(out, static_cast<unsigned>(ymd.day()));
  out.push_back('T');
  append_2(out, static_cast<unsigned>(tod.hours().count()));
  out.push_back(':');
  append_2(out, static_cast<unsigned>(tod.minutes().count()));
  out.push_back(':');
  append_2(out, static_cast<unsigned>(tod.seconds().count()));
  const long long nanos = tod.subseconds().count() * 1000 + time.nanos_below_micro;
  if (nanos != 0) {
    char digits_text[16];
    std::snprintf(digits_text, sizeof digits_text, "%09lld", nanos);
    std::string_view fraction(digits_text, 9);
    if (nanos % 1000000 == 0)
      fraction = fraction.substr(0, 3);
    else if (nanos % 1000 == 0)
      fraction = fraction.substr(0, 6);
    out.push_back('.');
    out += fraction;
  }
  out += format_utc_offset(time.offset);
  return out;
}

std::string format_utc_offset(chr::minutes offset) {
  const long minutes = static_cast<long>(offset.count());
  std::string out(1, minutes < 0 ? '-' : '+');
  const long a = minutes < 0 ? -minutes : minutes;
  append_2(out, static_cast<unsigned>(a / 60));
  out.push_back(':');
  append_2(out, static_cast<unsigned>(a % 60));
  return out;
}

OffsetDateTime to_local_offset(TimePoint time) {
  refresh_zone();
  const long offset = offset_at(chr::floor<chr::seconds>(time));
  return OffsetDateTime{time, 0, chr::minutes(offset / 60)};
}

bool same_instant(std::optional<std::string_view> a, std::optional<std::string_view> b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  auto ta = parse_rfc3339(*a);
  auto tb = parse_rfc3339(*b);
  return ta && tb && *ta == *tb;
}

int compare_stamps(std::string_view a, std::string_view b) {
  const std::optional<TimePoint> ta = parse_rfc3339(a);
  const std::optional<TimePoint> tb = parse_rfc3339(b);
  if (ta && tb) return *ta < *tb ? -1 : *tb < *ta ? 1 : 0;
  return a < b ? -1 : b < a ? 1 : 0;
}

std::chrono::seconds local_utc_offset(TimePoint time) {
  refresh_zone();
  return local_utc_offset_as_read(time);
}

void refresh_local_zone() { refresh_zone(); }

std::chrono::seconds local_utc_offset_as_read(TimePoint time) {
  return chr::seconds(offset_at(chr::floor<chr::seconds>(time)));
}

LocalTime to_local(TimePoint time) {
  auto offset = local_utc_offset(time);
  return LocalTime((time + offset).time_since_epoch());
}

Date local_date(TimePoint time) { return Date{chr::floor<chr::days>(to_local(time))}; }

std::string format_local(TimePoint time, const char* pattern) {
  refresh_zone();
  LocalFields f = local_fields(chr::floor<chr::seconds>(time));
  if (!f.ok) return {};
  return strftime_text(f.tm, pattern);
}

std::string format_utc(TimePoint time, const char* pattern) {
  time_t t = static_cast<time_t>(chr::floor<chr::seconds>(time).time_since_epoch().count());
  struct tm tm {};
  if (!gmtime_r(&t, &tm)) return {};
  return strftime_text(tm, pattern);
}

LocalTimeResolution resolve_local_time(LocalTime local) {
  refresh_zone();
  auto whole = chr::floor<chr::seconds>(local);
  auto sub = local - whole;
  Seconds as_utc{whole.time_since_epoch()};
  // Offsets in force around the reading; a transition near it shows up as two different ones.
  std::array<long, 3> offsets{offset_at(as_utc - chr::days(2)), offset_at(as_utc),
                              offset_at(as_utc + chr::days(2))};
  std::vector<Seconds> found;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < i; ++j) seen = seen || offsets[j] == offsets[i];
    if (seen) continue;
    Seconds candidate = as_utc - chr::seconds(offsets[i]);
    if (offset_at(candidate) == offsets[i]) found.push_back(candidate);
  }
  LocalTimeResolution r{LocalTimeKind::missing, TimePoint{}, TimePoint{}};
  if (found.empty()) return r;
  Seconds lo = found[0], hi = found[0];
  for (Seconds s : found) {
    if (s < lo) lo = s;
    if (s > hi) hi = s;
  }
  r.kind = lo == hi ? LocalTimeKind::unique : LocalTimeKind::ambiguous;
  r.earliest = TimePoint(lo) + sub;
  r.latest = TimePoint(hi) + sub;
  return r;
}

std::optional<TimePoint> local_to_instant(LocalTime local, int forward_minutes) {
  for (int attempt = 0; attempt <= forward_minutes; ++attempt) {
    LocalTimeResolution r = resolve_local_time(local + chr::minutes(attempt));
    if (r.kind != LocalTimeKind::missing) return r.earliest;
  }
  return std::nullopt;
}

TimePoint local_midnight(Date day) {
  LocalTime midnight{chr::local_days(day).time_since_epoch()};
  // No zone has skipped more than a day; the bound only keeps the search finite.
  if (auto t = local_to_instant(midnight, 2 * 24 * 60)) return *t;
  auto as_utc = TimePoint(midnight.time_since_epoch());
  return as_utc - local_utc_offset(as_utc);
}

std::optional<Date> parse_date(std::string_view text) {
  int y, m, d;
  if (text.size() != 10 || !digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, m) ||
      text[7] != '-' || !digits(text, 8, 2, d))
    return std::nullopt;
  return make_date(y, m, d);
}

std::string format_date(Date date) {
  std::string out;
  out.reserve(10);
  append_year(out, static_cast<int>(date.year()));
  out.push_back('-');
  append_2(out, static_cast<unsigned>(date.month()));
  out.push_back('-');
  append_2(out, static_cast<unsigned>(date.day()));
  return out;
}

std::optional<std::chrono::minutes> parse_hour_minute(std::string_view text) {
  int h, m;
  if (text.size() != 5 || !digits(text, 0, 2, h) || text[2] != ':' || !digits(text, 3, 2, m) || h > 23 ||
      m > 59)
    return std::nullopt;
  return chr::minutes(h * 60 + m);
}

std::string format_hour_minute(std::chrono::minutes since_midnight) {
  long long total = since_midnight.count() % (24 * 60);
  if (total < 0) total += 24 * 60;
  std::string out;
  append_2(out, static_cast<unsigned>(total / 60));
  out.push_back(':');
  append_2(out, static_cast<unsigned>(total % 60));
  return out;
}

}  // namespace larkwell
