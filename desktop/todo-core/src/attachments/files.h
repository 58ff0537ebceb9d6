#pragma once
// The attachment folder and the files in it. In the plain layout every attachment is a file named
// by its attachment id, and the original names live in "attachment-names.json" beside them.
//
// Every operation returns its result or a user message. Callers hold the storage lock for the
// whole operation, which the read-modify-write of the names file relies on.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/picture_bounds.h"
#include "base/result.h"

namespace larkwell {

struct AttachmentRoot {
  std::filesystem::path folder;  // absolute and canonical
  bool named = false;            // the named layout with its index database is in force
};

struct AttachmentMeta {
  std::string name;  // the original file name
  std::uint64_t size = 0;
  bool operator==(const AttachmentMeta&) const = default;
};

// Attachment id to its original name and size, in ascending byte order of the ids.
using AttachmentNames = std::map<std::string, AttachmentMeta>;

struct AttachmentFileEntry {
  std::string name;            // the file name in the folder
  std::filesystem::path path;  // its canonical path
};

inline constexpr std::string_view kAttachmentNamesFile = "attachment-names.json";
inline constexpr std::uint64_t kMaxAttachmentBytes = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxPngBytes = 32ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxNamesFileBytes = 64ull * 1024 * 1024;

Result<AttachmentRoot> prepare_attachment_directory(const std::filesystem::path& folder);
// The root in the named layout, after settling additions that a crash left unfinished.
Result<AttachmentRoot> open_named_attachment_root(const std::filesystem::path& folder);

// The canonical path of a regular file directly inside the attachment folder that is not a
// symbolic link.
Result<std::filesystem::path> attachment_file_path(const AttachmentRoot& root, std::string_view name);

Result<std::filesystem::path> resolve_attachment_path(const AttachmentRoot& root, std::string_view id);
Result<std::string> read_attachment_bytes(const AttachmentRoot& root, std::string_view id);
// A file of a listing (list_attachment_files) by the path the listing resolved: whoever reads every
// file of one listing saves looking each id up again in the index.
Result<std::string> read_listed_attachment(const AttachmentFileEntry& entry);
Result<std::string> read_png_attachment(const AttachmentRoot& root, std::string_view id);

// Each returns the new attachment id.
Result<std::string> save_png_attachment(const AttachmentRoot& root, std::string_view png);
Result<std::string> save_named_attachment(const AttachmentRoot& root, std::string_view bytes,
                                          std::string_view original_name);
Result<std::string> import_png_attachment(const AttachmentRoot& root, std::string_view png,
                                          std::optional<std::string_view> name);
Result<std::string> restore_backup_attachment(const AttachmentRoot& root, std::string_view bytes,
                                              std::string_view backup_id, std::string_view name);

Result<AttachmentNames> load_attachment_names(const AttachmentRoot& root);
Result<AttachmentNames> read_attachment_names_file(const AttachmentRoot& root);

// Every attachment file in id order, then the names file when there is one.
Result<std::vector<AttachmentFileEntry>> scan_attachment_folder(const AttachmentRoot& root);
Result<std::vector<AttachmentFileEntry>> list_attachment_files(const AttachmentRoot& root);
std::vector<AttachmentFileEntry> skip_names_file(std::vector<AttachmentFileEntry> listing);

// The names file's JSON form: compact, ids in byte order, {"name":..,"size":..} per id.
Result<std::string> serialize_attachment_names(const AttachmentNames& names);
Result<AttachmentNames> parse_attachment_names(std::string_view bytes);

}  // namespace larkwell
