#pragma once
// PendingFiles: what the user chose in a dialog (a backup file read and checked, or a folder to
// move the data to) waits here under a token until the user confirms it. A token is taken once;
// an entry 900 seconds old or older is refused and dropped; at most four wait at a time.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "archive/reader.h"
#include "base/clock.h"
#include "base/poison_mutex.h"
#include "base/result.h"
#include "local/locations.h"

namespace larkwell {

inline constexpr std::chrono::seconds kPreviewLifetime{900};
inline constexpr std::size_t kMaxPendingPreviews = 4;

struct BackupPreview {
  StagedBackup backup;
  Locations locations;  // the store's, when the preview was made
};

struct DirectoryMovePlan {
  std::string kind;
  std::filesystem::path destination;  // canonical
  Locations locations;
};

using PendingPreview = std::variant<BackupPreview, DirectoryMovePlan>;

class PendingFiles {
 public:
  // A new token (a version-4 UUID) for the preview; older entries go first as above.
  Result<std::string> store(PendingPreview preview);
  // The preview of the token, which is gone afterwards in every case.
  Result<PendingPreview> take(std::string_view token);

  // For tests that poison the state as a failed holder would.
  void mark_broken() { entries_.mark_poisoned(); }

 private:
  struct Entry {
    PendingPreview preview;
    MonotonicTime created;
  };
  PoisonMutex<std::map<std::string, Entry, std::less<>>> entries_;
};

// Equal as paths, the storage roots both absent or equal.
bool locations_match(const Locations& current, const Locations& previewed);

}  // namespace larkwell
