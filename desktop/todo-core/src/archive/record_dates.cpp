#include "archive/record_dates.h"

#include <chrono>
#include <cstdint>

#include "base/time.h"
#include "store/backup.h"

namespace larkwell {

namespace chr = std::chrono;

namespace {

// The fraction of a second as written, in nanoseconds (digits beyond the ninth are cut).
std::int64_t written_nanoseconds(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS" is 19 bytes; a fraction follows it directly.
  if (text.size() <= 19 || text[19] != '.') return 0;
  std::int64_t nanos = 0;
  int digits = 0;
  for (std::size_t i = 20; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (digits < 9) {
      nanos = nanos * 10 + (text[i] - '0');
      ++digits;
    }
  }
  for (; digits < 9; ++digits) nanos *= 10;
  return nanos;
}

void append_number(std::string& out, unsigned value, int width) {
  char digits[10];
  for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  out.append(digits, static_cast<std::size_t>(width));
}

// `whole` is a whole second; `nanos` the fraction after it. The zone is the one last read.
void append_local(std::string& out, TimePoint whole, std::int64_t nanos) {
  // RFC 3339 offsets have no seconds; the reading moves with the offset so the instant stays.
  const long minutes = static_cast<long>(local_utc_offset_as_read(whole).count() / 60);
  const auto reading = chr::floor<chr::seconds>(whole) + chr::minutes(minutes);
  const auto day = chr::floor<chr::days>(reading);
  const chr::year_month_day ymd{day};
  const chr::hh_mm_ss<chr::seconds> time{reading - day};
  // Four digits for every year RFC 3339 writes: a year before 1000 written short made a backup
  // its own reader refuses.
  const int year = static_cast<int>(ymd.year());
  if (year < 0 || year > 9999)
    out += std::to_string(year);
  else
    append_number(out, static_cast<unsigned>(year), 4);
  out += '-';
  append_number(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  append_number(out, static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  append_number(out, static_cast<unsigned>(time.hours().count()), 2);
  out += ':';
  append_number(out, static_cast<unsigned>(time.minutes().count()), 2);
  out += ':';
  append_number(out, static_cast<unsigned>(time.seconds().count()), 2);
  if (nanos != 0) {
    out += '.';
    if (nanos % 1000000 == 0)
      append_number(out, static_cast<unsigned>(nanos / 1000000), 3);
    else if (nanos % 1000 == 0)
      append_number(out, static_cast<unsigned>(nanos / 1000), 6);
    else
      append_number(out, static_cast<unsigned>(nanos), 9);
  }
  if (minutes == 0) {
    out += 'Z';
  } else {
    out += format_utc_offset(chr::minutes(minutes));
  }
}

// As normalize_backup_date, in the zone as last read.
Status normalize_as_read(std::string& text) {
  const std::optional<TimePoint> parsed = parse_rfc3339(text);
  if (!parsed) return fail(std::string(kBackupDateMessage));
  std::string out;
  out.reserve(text.size() + 6);
  append_local(out, chr::floor<chr::seconds>(*parsed), written_nanoseconds(text));
  text = std::move(out);
  return {};
}

Status normalize_optional_as_read(std::optional<std::string>& text) {
  if (!text) return {};
  return normalize_as_read(*text);
}

Status normalize_record_as_read(BackupRecord& record) {
  TodoTask& task = record.task;
  if (!record.created_at.empty()) LARKWELL_TRY_STATUS(normalize_as_read(record.created_at));
  task.created_at = record.created_at;
  LARKWELL_TRY_STATUS(normalize_as_read(task.received_at));
  for (std::optional<std::string>* time :
       {&task.due_at, &task.reminder_at, &task.reminder_next_at, &task.urgent_at, &task.completed_at})
    LARKWELL_TRY_STATUS(normalize_optional_as_read(*time));
  if (task.workflow) {
    LARKWELL_TRY_STATUS(normalize_optional_as_read(task.workflow->started_at));
    for (WorkflowHistoryEntry& entry : task.workflow->history) {
      LARKWELL_TRY_STATUS(normalize_optional_as_read(entry.started_at));
      LARKWELL_TRY_STATUS(normalize_optional_as_read(entry.completed_at));
    }
  }
  LARKWELL_TRY_STATUS(normalize_as_read(task.updated_at));
  return normalize_optional_as_read(record.deleted_at);
}

}  // namespace

std::string format_local_rfc3339(TimePoint time) {
  refresh_local_zone();
  const TimePoint whole = chr::floor<chr::seconds>(time);
  std::string out;
  append_local(out, whole, chr::duration_cast<chr::nanoseconds>(time - whole).count());
  return out;
}

Result<std::string> normalize_backup_date(std::string_view text) {
  refresh_local_zone();
  std::string out(text);
  LARKWELL_TRY_STATUS(normalize_as_read(out));
  return out;
}

Status normalize_optional_backup_date(std::optional<std::string>& text) {
  refresh_local_zone();
  return normalize_optional_as_read(text);
}

Result<BackupRecord> normalize_backup_record_dates(BackupRecord record) {
  refresh_local_zone();
  LARKWELL_TRY_STATUS(normalize_record_as_read(record));
  return record;
}

Status normalize_backup_record_dates_as_read(BackupRecord& record) {
  return normalize_record_as_read(record);
}

Status normalize_backup_records_dates(std::vector<BackupRecord>& records) {
  // The zone is read once for the whole list: reading it again at every date (a look at TZ and
  // the zone's file each time) took a third of a backup of 10,000 tasks.
  refresh_local_zone();
  for (BackupRecord& record : records) LARKWELL_TRY_STATUS(normalize_record_as_read(record));
  return {};
}

}  // namespace larkwell
