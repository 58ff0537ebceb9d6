#pragma once
// The date texts of a backup record, rewritten into one form before the record goes into a
// backup: RFC 3339 in the writing machine's local offset ("Z" for a zero offset), with only as many
// fraction digits as the instant needs (none, 3, 6 or 9).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "records/backup_record.h"

namespace larkwell {

// RFC 3339 in the local offset at that instant ("Z" for a zero offset), fraction digits only as
// needed.
std::string format_local_rfc3339(TimePoint time);

// "备份中包含无效日期" when the text is not RFC 3339.
Result<std::string> normalize_backup_date(std::string_view text);
Status normalize_optional_backup_date(std::optional<std::string>& text);

// The record's `createdAt` (when not empty; the task's then becomes a copy of it), the task's
// `receivedAt`, due, reminder, next reminder, urgent and completion times, its workflow times,
// `updatedAt`, and the record's `deletedAt`. Start, waiting and archive times stay as stored.
Result<BackupRecord> normalize_backup_record_dates(BackupRecord record);
// The same in place, in the zone as refresh_local_zone() last read it, for a caller that
// normalizes records one at a time and reads the zone once for all of them.
Status normalize_backup_record_dates_as_read(BackupRecord& record);
// Every record so, in list order, in place; the first failure ends it.
Status normalize_backup_records_dates(std::vector<BackupRecord>& records);

}  // namespace larkwell
