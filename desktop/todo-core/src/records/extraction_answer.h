#pragma once
// The official service's extraction: its answer (one task, or in batch mode a carrier whose
// `tasks` are the result) and the recovery record kept while a request is unsettled.

#include <optional>
#include <string>
#include <vector>

namespace larkwell {

namespace extraction {

// One extracted task draft. Texts stay as the service sent them; an empty text is not none.
struct Task {
  std::optional<std::vector<Task>> tasks;  // batch mode; every element a whole Task
  std::optional<std::string> customer_name;
  std::optional<std::string> title;
  std::optional<std::string> note;
  std::optional<std::string> received_at;
  std::optional<std::string> due_at;
  std::vector<std::string> warnings;  // "invalid_due_date", "invalid_received_date", others passed over

  bool operator==(const Task&) const = default;
};

// The answer of `extract` and `extract-batch`.
struct Extraction {
  Task task;

  bool operator==(const Extraction&) const = default;
};

}  // namespace extraction

// The secret-store entry "official-extraction": an extraction request in flight, sent again
// under its old id by a later extraction of the same text.
struct StoredExtraction {
  bool batch = false;
  std::string base;  // the service address in use
  std::string account_id;
  std::string request_id;  // a version-4 UUID, checked by the caller
  std::string text;
  std::string now;   // RFC 3339 with offset, checked by the caller
  std::string kind;  // "text" or "ocr", checked by the caller

  bool operator==(const StoredExtraction&) const = default;
};

}  // namespace larkwell
