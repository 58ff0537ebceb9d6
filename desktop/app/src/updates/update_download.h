#pragma once
// Fetching the installer that the last check announced: streamed into a new file of the update
// cache while it arrives, its size and SHA-256 checked on the way, the file sealed and kept in
// UpdateState for the install. A download always starts from nothing, and every failure leaves no
// file of its own behind.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "base/result.h"
#include "kit/diagnostics_sink.h"
#include "platform/invoke.h"
#include "updates/layout.h"
#include "updates/update_package.h"
#include "updates/update_state.h"

namespace larkwell {

struct UpdateDownloadContext {
  UpdateState* state = nullptr;
  DiagnosticsSink* sink = nullptr;
  PackageProbe probe;
  std::string current_version;
  std::optional<std::string> webview2_version;
  std::function<std::optional<std::filesystem::path>()> installation_root;
  // The application's data folder, in which "updates" lies.
  std::function<Result<std::filesystem::path>()> data_folder;
  std::function<void(const UpdateProgress&)> emit;
  std::chrono::seconds timeout{1800};
  // Asked to stop, the download is abandoned at its next chunk: nothing is answered or recorded,
  // and nothing is left behind.
  std::stop_token stop;
};

Status download_update(const UpdateDownloadContext& context);

// The front end's command: no arguments; null, or a user message.
void larkwell_download_update(platform::InvokeRequest& request);

}  // namespace larkwell
