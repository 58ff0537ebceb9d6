#pragma once
// Reading the sync answers whole: one unreadable outcome or snapshot anywhere fails the answer,
// and nothing of it is used; a pulled page's task that is no task record is only counted (the
// page's own members must still read). Members of other names are skipped; a member given twice
// fails, also when its first value was null.

#include <string_view>

#include "base/result.h"
#include "json/json_in.h"
#include "records/sync_pages.h"

namespace larkwell {

Result<PushOutcomeItem> deserialize_push_outcome_item(json_in::Reader& reader);

// Whole answer bodies: one value, then only white space.
Result<PullPage> parse_pull_page(std::string_view text);
Result<PushPage> parse_push_page(std::string_view text);
Result<PushResult> parse_push_result(std::string_view text);

}  // namespace larkwell
