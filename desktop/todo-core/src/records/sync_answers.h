#pragma once
// What the sync commands answer the front end: the state of sync (`larkwell_sync_status`) and the
// outcome of one run (`larkwell_sync_now`).

#include <cstdint>
#include <optional>
#include <string>

namespace larkwell {

struct SyncStatus {
  bool enabled = false;
  std::uint64_t pending_push = 0;  // tasks waiting to be pushed
  std::optional<std::string> last_push_at;

  bool operator==(const SyncStatus&) const = default;
};

struct SyncReport {
  std::uint64_t pushed = 0;
  std::uint64_t conflicts = 0;
  std::uint64_t pulled = 0;
  std::uint64_t applied_remote = 0;
  std::uint64_t skipped = 0;
  bool navigation_changed = false;
  std::optional<std::string> navigation_warning;
  std::optional<std::string> steps_warning;
  std::optional<std::string> repeat_warning;
  // The tasks kept local because no pull could bring them back, named with the reason.
  std::optional<std::string> push_warning;

  bool operator==(const SyncReport&) const = default;
};

}  // namespace larkwell
