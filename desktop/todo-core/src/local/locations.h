#pragma once
// Where the user's data lives: `locations.json` in the application data folder, the storage-root
// layout, and path comparison component by component.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/result.h"

namespace larkwell {

struct Locations {
  std::filesystem::path data_directory;        // holds larkwell.sqlite
  std::filesystem::path screenshot_directory;  // the attachment folder
  std::optional<std::filesystem::path> storage_root;
};

inline constexpr std::string_view kLocationsFileName = "locations.json";
inline constexpr std::string_view kDatabaseFileName = "larkwell.sqlite";
inline constexpr std::string_view kRootDataFolder = "数据";
inline constexpr std::string_view kRootAttachmentFolder = "附件";
inline constexpr std::string_view kRootBackupFolder = "自动备份";
inline constexpr std::string_view kRootReadmeName = "使用说明.txt";
inline constexpr std::size_t kMaxLocationsBytes = 16384;

// The defaults: the application data folder itself and its "attachments" folder.
Locations default_locations(const std::filesystem::path& app_data_dir);

// True unless the root is absolute and the two folders are its "数据" and "附件".
bool root_layout_mismatch(const std::filesystem::path& data_directory,
                          const std::filesystem::path& screenshot_directory,
                          const std::filesystem::path& storage_root);

// The strict form of the file; the error is the reader's own text.
Result<Locations> parse_locations(std::string_view bytes);
// The pretty-printed form of the file (no line feed after the closing brace).
Result<std::string> serialize_locations(const Locations& locations);

// Reads the locations in force at start-up, with the user messages of every refusal. A missing
// file gives the defaults; a chosen data directory must already hold the database.
Result<Locations> read_locations(const std::filesystem::path& app_data_dir);

// Replaces locations.json through a new temporary file beside it.
Status write_locations_file(const std::filesystem::path& app_data_dir, const Locations& locations);

}  // namespace larkwell
