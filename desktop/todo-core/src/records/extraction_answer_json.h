#pragma once
// JSON forms of the extraction records. Member names match byte for byte and members of other
// names are skipped with their values at every level; the readers check kinds and presence only.

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_in.h"
#include "records/extraction_answer.h"

namespace larkwell {

// Stands before a task and leaves the reader behind it; `warnings` is required at every depth.
Result<extraction::Task> deserialize_extraction_task(json_in::Reader& reader);

// Whole texts: one value, then only white space.
Result<extraction::Extraction> parse_extraction(std::string_view text);
Result<StoredExtraction> parse_stored_extraction(std::string_view text);

// The stored form: compact, members in order `batch`, `base`, `account_id`, `request_id`,
// `text`, `now`, `kind`.
std::string write_stored_extraction_json(const StoredExtraction& stored);

}  // namespace larkwell
