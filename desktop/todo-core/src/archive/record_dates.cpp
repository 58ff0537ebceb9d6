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

// `whole` is a whole second; `nanos` the fraction after it.
std::string format_with_fraction(TimePoint whole, std::int64_t nanos) {
  // RFC 3339 offsets have no seconds; the reading moves with the offset so the instant stays.
  const long minutes = static_cast<long>(local_utc_offset(whole).count() / 60);
  std::string out = format_utc(whole + chr::minutes(minutes), "%Y-%m-%dT%H:%M:%S");
  if (nanos != 0) {
    std::string digits = std::to_string(nanos);
    digits.insert(0, 9 - digits.size(), '0');
    if (nanos % 1000000 == 0)
      digits.resize(3);
    else if (nanos % 1000 == 0)
      digits.resize(6);
    out += '.';
    out += digits;
  }
  if (minutes == 0) {
    out += 'Z';
  } else {
    out += format_utc_offset(chr::minutes(minutes));
  }
  return out;
}

}  // namespace

std::string format_local_rfc3339(TimePoint time) {
  const TimePoint whole = chr::floor<chr::seconds>(time);
  return format_with_fraction(whole, chr::duration_cast<chr::nanoseconds>(time - whole).count());
}

Result<std::string> normalize_backup_date(std::string_view text) {
  const std::optional<TimePoint> parsed = parse_rfc3339(text);
  if (!parsed) return fail(std::string(kBackupDateMessage));
  return format_with_fraction(chr::floor<chr::seconds>(*parsed), written_nanoseconds(text));
}

Status normalize_optional_backup_date(std::optional<std::string>& text) {
  if (!text) return {};
  LARKWELL_TRY(*text, normalize_backup_date(*text));
  return {};
}

Result<BackupRecord> normalize_backup_record_dates(BackupRecord record) {
  TodoTask& task = record.task;
  if (!record.created_at.empty()) {
    LARKWELL_TRY(record.created_at, normalize_backup_date(record.created_at));
  }
  task.created_at = record.created_at;
  LARKWELL_TRY(task.received_at, normalize_backup_date(task.received_at));
  for (std::optional<std::string>* time :
       {&task.due_at, &task.reminder_at, &task.reminder_next_at, &task.urgent_at, &task.completed_at})
    LARKWELL_TRY_STATUS(normalize_optional_backup_date(*time));
  if (task.workflow) {
    LARKWELL_TRY_STATUS(normalize_optional_backup_date(task.workflow->started_at));
    for (WorkflowHistoryEntry& entry : task.workflow->history) {
      LARKWELL_TRY_STATUS(normalize_optional_backup_date(entry.started_at));
      LARKWELL_TRY_STATUS(normalize_optional_backup_date(entry.completed_at));
    }
  }
  LARKWELL_TRY(task.updated_at, normalize_backup_date(task.updated_at));
  LARKWELL_TRY_STATUS(normalize_optional_backup_date(record.deleted_at));
  return record;
}

}  // namespace larkwell
