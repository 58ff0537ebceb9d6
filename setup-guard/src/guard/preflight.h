#pragma once
// The preflight: whether the installer may overwrite the program's files now. It answers 0 when no
// process runs from a watched executable (the main program and every executable of the private
// runtime folder) and every existing file of the new version can be opened for writing; otherwise
// it keeps checking for a while, asking a running main program once to exit, and answers 2 after
// logging why and warning the user.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/result.h"
#include "guard/guard_context.h"
#include "guard/payload_manifest.h"

namespace larkwell::guard {

inline constexpr const char* kSafeExitSwitch = "--larkwell-safe-exit-v1";
inline constexpr std::string_view kPrivateRuntimeFolder = "webview2-fixed-runtime";
inline constexpr std::string_view kWarningTitle = "Larkwell 安装";
inline constexpr std::string_view kErrorMessage =
    "安装前检查未完成，已停止安装，尚未覆盖程序文件。请稍后重新安装。";

// Windows error numbers the preflight sets itself.
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorLockViolation = 33;
inline constexpr std::uint32_t kErrorCantAccessFile = 1920;

// What the preflight needs from its surroundings; tests replace them.
struct GuardServices {
  // Shows the warning (title "Larkwell 安装") and returns when the user has closed it.
  std::function<void(const std::string& text)> warn;
  // Waits between two checks.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The preflight mode: the elements after "--preflight". `installer` receives the installer's
// process descriptor and keeps it open until the program ends.
int run_preflight(GuardContext& context, UniqueFd& installer, const std::string& install_root,
                  const std::string& manifest_path, const std::string& installer_pid,
                  const GuardServices& services);

// --- The steps, for the preflight and its tests ---------------------------------------------

// Appends the executables below `folder` (depth 0 to 16) to the watch list; fails with "invalid
// private runtime", "linked private runtime", "private runtime enumeration failed" or
// "incomplete runtime enumeration".
Status scan_private_runtime(GuardContext& context, const std::string& folder, int depth);

struct BlockingScan {
  bool blocked = false;
  bool main_program = false;  // the main program is among the blocking processes
};
// Whether a process runs from a watched executable; sets the current target to its image.
Result<BlockingScan> find_blocking_processes(GuardContext& context);

// Whether every existing file among `payload` opens for writing; nothing is written, created or
// truncated, and a permission bit added for the probe is taken away again.
bool probe_write_access(GuardContext& context, const std::vector<PayloadFile>& payload);

bool installer_running(const GuardContext& context);

// The text of the warning that the wait ends with.
std::string blocked_message(const GuardContext& context);

}  // namespace larkwell::guard
