#pragma once
// Making a web-view runtime findable before any window exists. The choice itself is portable and
// works over the facilities below; on Linux the engine is linked into the program, so its loader
// answers at once and nothing else runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkwell {

inline constexpr const char* kRuntimeFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
inline constexpr const char* kRuntimeExecutable = "msedgewebview2.exe";
inline constexpr const char* kFixedRuntimeFolderName = "webview2-fixed-runtime";

struct RuntimeFacilities {
  // The version of the runtime the loader would use now, or nothing when it finds none.
  std::function<std::optional<std::string>()> loader_version;
  std::function<std::optional<std::filesystem::path>()> program_path;
  std::function<std::optional<std::string>(const char*)> get_env;
  std::function<void(const char*, const std::string&)> set_env;
  std::function<void(const char*)> unset_env;
  // Runs a program hidden and without standard streams, waits for it; its exit code, or nothing
  // when it could not start.
  std::function<std::optional<int>(const std::vector<std::string>&)> run_hidden;
  // The installed-runtime folders in search order.
  std::function<std::vector<std::filesystem::path>()> installed_candidates;
  std::function<bool(const std::filesystem::path&)> inside_versions_folder;
  // The root of the versioned installation the program belongs to, or nothing.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> installation_root;
  // Tells the user and ends the process; tests record the call.
  std::function<void()> prompt_install;
};

// The whole choice; leaves only the environment variable behind.
void repair_webview2_runtime(const RuntimeFacilities& facilities);

// The first entry of `folder`, in listing order, in which the runtime program is a file.
std::optional<std::filesystem::path> find_private_runtime_folder(const std::filesystem::path& folder);

// A fixed-name runtime folder counts only as a real folder holding the program as a regular file.
bool qualifies_as_fixed_runtime(const std::filesystem::path& folder);

// "120.0.1.10" as {120, 0, 1, 10}; nothing unless every dot-separated part is decimal digits.
std::optional<std::vector<std::uint64_t>> parse_runtime_version(std::string_view name);

// The highest-versioned sub-folder of `candidate` that holds the program; the first listed wins a
// tie. Nothing when the folder cannot be listed or none qualifies.
std::optional<std::filesystem::path> best_installed_runtime(const std::filesystem::path& candidate);

// The two Program Files folders, then LOCALAPPDATA's when set.
std::vector<std::filesystem::path> installed_runtime_candidates(
    const std::optional<std::string>& local_app_data);

bool grandparent_named_versions(const std::filesystem::path& program);

// This program's facilities: the linked engine answers for itself.
RuntimeFacilities linked_engine_facilities(std::vector<std::string> args);

}  // namespace larkwell
