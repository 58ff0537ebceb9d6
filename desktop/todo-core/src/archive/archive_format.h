#pragma once
// The backup archive: its entry names, limits, the two texts for people inside it, the names its
// attachment files get, and the name tests a reader applies.
//
// A backup written here is format version 7: "tasks.json", "attachments.json", "使用说明.txt",
// "缺失附件清单.txt", then one "attachments/<name>" entry per attachment file in ascending id
// order. Readers accept versions 1 to 7.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "attachments/files.h"
#include "records/backup_manifest.h"

namespace larkwell {

inline constexpr std::string_view kBackupFormat = "larkwell-backup";
inline constexpr std::string_view kAttachmentManifestFormat = "larkwell-attachments";
inline constexpr std::uint32_t kBackupVersion = 7;

inline constexpr std::string_view kTasksEntry = "tasks.json";
inline constexpr std::string_view kAttachmentsEntry = "attachments.json";
inline constexpr std::string_view kReadmeEntry = "使用说明.txt";
inline constexpr std::string_view kMissingListEntry = "缺失附件清单.txt";
inline constexpr std::string_view kAttachmentEntryPrefix = "attachments/";
inline constexpr std::string_view kLegacyScreenshotPrefix = "screenshots/";

inline constexpr std::uint64_t kMaxBackupEntries = 5000;
inline constexpr std::uint64_t kMaxBackupEntryBytes = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxBackupTotalBytes = 512ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxBackupFileBytes = 512ull * 1024 * 1024;
inline constexpr std::size_t kMaxOriginalNameBytes = 4096;

// The readme, byte for byte (912 bytes, CR LF line ends).
extern const std::string_view kBackupReadme;

// The list of attachments that tasks reference but that were missing when the backup was written:
// "本机引用的附件齐全。" when there are none, else a count line and one line per id (with its
// original name, line breaks turned into spaces, when one is known).
std::string render_missing_list(const std::set<std::string>& missing, const AttachmentNames& names);

// One natural archive file name per record, in order: the sanitized original name.
std::vector<std::string> collect_safe_attachment_names(const std::vector<FileRecord>& records);

// Gives every record its `path`: "attachments/" + its natural name, or a numbered form of it where
// that name is taken already (ignoring case) or is another file's natural name.
void assign_archive_paths(std::vector<FileRecord>& records);

// "screenshots/" names of version-1 backups: a canonical lower-case hyphenated UUID + ".png".
bool is_legacy_screenshot_name(std::string_view part);

// A relative path ('/' and '\' both separate) without NUL, drive or root, whose ".." components
// never climb above its top.
bool is_enclosed_name(std::string_view name);

}  // namespace larkwell
