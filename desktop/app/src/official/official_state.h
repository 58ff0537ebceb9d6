#pragma once
// OfficialServiceState: the process's one record of what is in flight with the official service,
// behind one lock that remembers a holder's failure. It holds the pending QR sign-in and the
// pending extraction; it is never written to disk. Beside it, the login generation: a counter that
// only grows, so that a newer sign-in command voids an older one still waiting for the service.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "base/time.h"
#include "kit/listener_list.h"
#include "records/official_login.h"

namespace larkwell::platform {
class App;
}

namespace larkwell {

inline constexpr std::string_view kOfficialStateBrokenMessage = "官方服务状态不可用";

// The in-memory copy of the extraction recovery record.
struct PendingExtraction {
  std::string base;
  std::string account_id;
  std::string request_id;
  std::string text;
  OffsetDateTime now;
  bool from_ocr = false;
  bool batch = false;
};

struct OfficialSlots {
  std::optional<LoginAttempt> pending_login;  // as the service sent it, interval not clamped
  std::optional<PendingExtraction> pending_extraction;
};

struct OfficialServiceState {
  PoisonMutex<OfficialSlots> slots;
  std::atomic<std::uint64_t> login_generation{0};

  std::uint64_t advance_generation() { return login_generation.fetch_add(1) + 1; }
  std::uint64_t generation() const { return login_generation.load(); }

  // What the features do once the device has signed out, in the order they were added at set-up.
  ListenerList<std::function<Status(platform::App&)>> sign_out_listeners;
};

}  // namespace larkwell
