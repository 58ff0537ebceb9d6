#pragma once
// Starting the downloaded installer: the file in the update cache is read once more through a
// fresh reader and checked against the manifest's length and SHA-256, then started from that very
// descriptor (never again by its path, never through a shell) with the installer's switches. The
// command waits for the installer; the program is expected to exit for it through the safe exit,
// and when the installer ends first the download stays for a retry.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "kit/diagnostics_sink.h"
#include "platform/invoke.h"
#include "updates/layout.h"
#include "updates/update_package.h"
#include "updates/update_state.h"

namespace larkwell {

inline constexpr std::string_view kInstallerEndedMessage =
    "更新尚未完成，程序已保留。可点击安装更新重试，无需重新下载";
inline constexpr std::string_view kInstallerWaitFailedMessage =
    "未能确认安装结果，可点击安装更新重试，无需重新下载";

// The installer's arguments after its path: the five switches, then "/D=<root>" for an app-only
// installer (raw: the root's text as it is, spaces included).
std::vector<std::string> installer_arguments(bool app_only, const std::optional<std::filesystem::path>& root);

// The class of a failed start by its errno, as its diagnostics record names it.
diagnostics::LaunchFailureClass launch_failure_class(int os_errno);

// Reads the reader's file to its end in 64 KiB reads and checks it against the manifest.
Status verify_update_file(const UpdateFileReader& reader, const ResolvedManifest& package,
                          DiagnosticsSink* sink);

struct UpdateInstallContext {
  UpdateState* state = nullptr;
  DiagnosticsSink* sink = nullptr;
  PackageProbe probe;
  std::optional<std::string> webview2_version;
  std::function<std::optional<std::filesystem::path>()> installation_root;
  std::function<void(const UpdateProgress&)> emit;
};

// Fails with a user message, also once the installer ended while the program still runs.
Status install_update(const UpdateInstallContext& context);

void larkwell_install_update(platform::InvokeRequest& request);

}  // namespace larkwell
