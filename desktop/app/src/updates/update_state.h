#pragma once
// What the three update commands share for the whole run: the last manifest that announced a
// newer release, the downloaded and verified installer, and the flag that keeps the commands from
// running at the same time. Nothing of it is written to disk.

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include "base/poison_mutex.h"
#include "records/update_manifest.h"
#include "updates/update_cache.h"

namespace larkwell {

inline constexpr std::string_view kUpdateBusyMessage = "更新操作正在进行";

// The manifest as the download used it: the full installer's package, or the app-only one.
struct ResolvedManifest {
  UpdateManifest manifest;
  bool app_only_selected = false;
};

// The downloaded, verified and sealed installer.
struct DownloadedPackage {
  UpdateCacheGuard cache_file;
  ResolvedManifest package;
};

struct UpdateState {
  PoisonMutex<std::optional<UpdateManifest>> latest_manifest;
  PoisonMutex<std::optional<DownloadedPackage>> downloaded_package;
  std::atomic<bool> update_busy{false};
};

// Holds update_busy for one command: taken from false to true in one exchange, released on every
// path of the command that took it (a command that found it set never clears it).
class UpdateBusy {
 public:
  explicit UpdateBusy(UpdateState& state) : state_(&state) {
    bool expected = false;
    if (!state.update_busy.compare_exchange_strong(expected, true)) state_ = nullptr;
  }
  ~UpdateBusy() {
    if (state_) state_->update_busy.store(false);
  }
  UpdateBusy(const UpdateBusy&) = delete;
  UpdateBusy& operator=(const UpdateBusy&) = delete;
  bool taken() const { return state_ != nullptr; }

 private:
  UpdateState* state_;
};

}  // namespace larkwell
