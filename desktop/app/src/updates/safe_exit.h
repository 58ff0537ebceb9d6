#pragma once
// The running copy's side of an installer's exit request. The request arrives over the
// single-instance socket (whose server has already checked that the sender is this user running
// this very program file), is shown to the main window, and the program exits with code 0 only
// when the main window answered "ready" and, at the last check on the window thread, the
// installer still runs, the 25-second deadline has not passed and nothing is open or saving.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "base/poison_mutex.h"
#include "kit/events.h"
#include "platform/invoke.h"

namespace larkwell::platform {
class App;
}

namespace larkwell {

// The switch of the program started by an installer to ask the running copy to exit.
inline constexpr const char* kSafeExitSwitch = "--larkwell-safe-exit-v1";
inline constexpr std::string_view kSafeExitCommandPrefix = "larkwell_safe_exit_";
inline constexpr std::string_view kExitingMessage = "正在安全退出，请稍候";
inline constexpr std::uint64_t kSafeExitWindowMs = 25'000;

struct PendingSafeExit {
  std::string request_id;      // version-4 UUID, lower-case hyphenated
  std::uint64_t deadline = 0;  // milliseconds since 1970
  UniqueFd installer;          // a pidfd of the installer process: it ends when the installer ends
};

struct SafeExitState {
  PoisonMutex<std::optional<PendingSafeExit>> pending;
  std::atomic<bool> exiting{false};
};

std::uint64_t now_millis();
// The installer still runs: its pidfd is not readable yet.
bool installer_runs(const UniqueFd& pidfd);
// The request is current: the installer runs and now is strictly below the deadline.
bool request_current(const PendingSafeExit& request, std::uint64_t now);

// "1" to "4294967295", one leading '+' allowed; none for anything else.
std::optional<std::uint32_t> parse_installer_pid(std::string_view text);

// Nothing is being edited or run that an exit would lose.
bool can_exit_now(platform::App& app);

// True when the arguments hold the switch anywhere (the request is then consumed, valid or not).
// `cwd` is the sender's working folder, against which a relative program path is read.
bool handle_safe_exit_request(platform::App& app, const std::vector<std::string>& args,
                              const std::string& cwd);

void larkwell_safe_exit_pending(platform::InvokeRequest& request);
void larkwell_safe_exit_reply(platform::InvokeRequest& request);

}  // namespace larkwell
