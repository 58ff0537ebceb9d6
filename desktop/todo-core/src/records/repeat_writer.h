#pragma once
// The JSON forms of a repeat rule and of the link a completed repeat leaves: as compact text in
// member order (task answers, stored columns), and as a sorted value that a larger document embeds
// (the sync push body), whose members then appear in byte order of their names.

#include "json/value.h"
#include "json/writer.h"
#include "records/repeat.h"

namespace larkwell {

// {"unit","interval","anchor","weekdays","monthDay","until","mode"}; `until` null when none.
void write_repeat_rule(json::Writer& out, const RepeatRule& rule);
json::SortedValue repeat_rule_value(const RepeatRule& rule);

// {"childId","childVersion","previousReminderAt"}; `previousReminderAt` null when none.
void write_repeat_completion(json::Writer& out, const RepeatCompletion& completion);
json::SortedValue repeat_completion_value(const RepeatCompletion& completion);

}  // namespace larkwell
