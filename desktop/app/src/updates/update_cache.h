#pragma once
// The update cache: the folder "updates" in the application's data folder, where the download
// writes the installer and from where the install starts it. Every installer file is handled
// through a guard that holds open descriptors of the cache folder and of the folder above it and
// works on names relative to them, so a folder moved away or swapped for a link never receives,
// loses or hands out a file; before every use the guard checks that each path still leads to the
// very object it opened. A dropped guard removes its file unless the install marked it kept.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/result.h"

namespace larkwell::platform {
class App;
}

namespace larkwell {

inline constexpr const char* kUpdateCacheFolderName = "updates";

struct UpdateFileReader;

// "LarkwellSetup-<release version>-<lower-case version-4 uuid>.exe" (or ".dmg").
bool is_update_file_name(std::string_view name);
// "LarkwellSetup-<version>-<fresh uuid>.exe".
std::string new_update_file_name(std::string_view version);

// The cache folder of the application's data folder.
Result<std::filesystem::path> update_cache_dir(platform::App& app);

class UpdateCacheGuard {
 public:
  UpdateCacheGuard(UpdateCacheGuard&& other) noexcept;
  UpdateCacheGuard& operator=(UpdateCacheGuard&&) = delete;
  UpdateCacheGuard(const UpdateCacheGuard&) = delete;
  UpdateCacheGuard& operator=(const UpdateCacheGuard&) = delete;
  // The drop: the file goes only while the folder chain and the file are still what the guard
  // opened, and never once it was kept.
  ~UpdateCacheGuard();

  const std::filesystem::path& path() const { return path_; }
  int file() const { return file_.get(); }
  bool kept() const { return keep_; }
  void keep() { keep_ = true; }

  friend Result<UpdateCacheGuard> create_update_file_guard(const std::filesystem::path& path);
  friend Status recheck_update_file_guard(const UpdateCacheGuard& guard);
  friend Status seal_update_file(UpdateCacheGuard& guard);
  friend Result<UpdateFileReader> open_update_file_reader(const UpdateCacheGuard& guard);

 private:
  UpdateCacheGuard() = default;
  UniqueFd file_;  // written, then (sealed) read-only; empty once taken away
  std::filesystem::path path_;
  UniqueFd parent_;
  UniqueFd cache_;
  struct stat file_id_ {};
  struct stat parent_id_ {};
  struct stat cache_id_ {};
  bool keep_ = false;
};

// A reader made for one install attempt: its own read-only descriptor of the installer file and
// duplicates of the guard's folder descriptors.
struct UpdateFileReader {
  std::filesystem::path path;
  UniqueFd file;
  UniqueFd parent;
  UniqueFd cache;
  struct stat file_id {};
  struct stat parent_id {};
  struct stat cache_id {};
};

// Creates the new file (never opening one that exists) and its guard.
Result<UpdateCacheGuard> create_update_file_guard(const std::filesystem::path& path);
Status recheck_update_file_guard(const UpdateCacheGuard& guard);
// Replaces the write descriptor with a read-only one of the same file.
Status seal_update_file(UpdateCacheGuard& guard);
Result<UpdateFileReader> open_update_file_reader(const UpdateCacheGuard& guard);
Status recheck_update_file_reader(const UpdateFileReader& reader);

// Removes stale installer files from a cache folder; plain files only, never one that is
// read-only; every failure is ignored.
void clean_update_dir(const std::filesystem::path& folder);
// clean_update_dir on the application's cache folder (not created here).
void clean_update_cache(platform::App& app);

}  // namespace larkwell
