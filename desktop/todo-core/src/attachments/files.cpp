#include "attachments/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "attachments/attachment_id.h"
#include "attachments/named.h"
#include "attachments/names.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/private_paths.h"
#include "base/text.h"
#include "base/uuid.h"
#include "json/complaint.h"
#include "json/reader.h"
#include "json/writer.h"

namespace larkwell {

namespace {

namespace fs = std::filesystem;
using json::Value;

// Writes everything and flushes it, then closes; the error is the system's text.
Status write_sync_close(UniqueFd fd, std::string_view bytes) {
  LARKWELL_TRY_STATUS(write_all(fd.get(), bytes));
  LARKWELL_TRY_STATUS(sync_file(fd.get()));
  fd.reset();  // a failed close after a successful flush loses nothing
  return {};
}

// Writes a new file named `id` in the folder (mode 0600: attachment files carry no execute bits);
// on a write failure the file is removed again.
Result<std::string> write_new_attachment(const AttachmentRoot& root, std::string_view bytes, std::string id,
                                         std::string_view failure_prefix) {
  const fs::path path = root.folder / id;
  auto fd = create_exclusive(path);
  if (!fd) return fail_errno(std::string(failure_prefix) + fd.message(), fd.error().os_errno);
  if (auto written = write_sync_close(std::move(fd).value(), bytes); !written) {
    (void)remove_file(path);  // the write failure is what the caller reports
    return fail(std::string(failure_prefix) + written.message());
  }
  return id;
}

Result<std::string> store_attachment_file(const AttachmentRoot& root, std::string_view bytes,
                                          std::string_view name) {
  if (bytes.empty()) return fail("附件内容为空");
  if (bytes.size() > kMaxAttachmentBytes) return fail("附件超过 64 MB，请压缩后重试");
  return write_new_attachment(root, bytes, new_attachment_id(name), "保存附件失败：");
}

bool valid_png(std::string_view bytes) {
  return bytes.size() >= 8 && bytes.size() <= kMaxPngBytes && has_png_signature(bytes);
}

// Writes the names map to a new temporary file in the folder and renames it over the names
// file. Failures carry `rename_prefix` only for the rename itself.
Status replace_names_file(const AttachmentRoot& root, const AttachmentNames& names,
                          std::string_view rename_prefix) {
  LARKWELL_TRY(std::string bytes, serialize_attachment_names(names));
  LARKWELL_TRY(NewTempFile temporary, create_temp_file_at(AT_FDCWD, root.folder / ".tmp"));
  if (auto written = write_sync_close(std::move(temporary.fd), bytes); !written) {
    (void)remove_file(temporary.name);  // the write failure is what the caller reports
    return written;
  }
  const fs::path target = root.folder / std::string(kAttachmentNamesFile);
  if (Status renamed = rename_replacing(temporary.name, target); !renamed) {
    (void)remove_file(temporary.name);
    return fail_errno(std::string(rename_prefix) + renamed.message(), renamed.error().os_errno);
  }
  (void)sync_directory(root.folder);  // the new names file is in place; a folder flush cannot undo it
  return {};
}

// `value` holds every member as written, repeats included (RepeatedMembers::keep_all).
Result<AttachmentMeta> meta_from(const Value& value) {
  AttachmentMeta meta;
  if (value.is_array()) {
    if (value.size() != 2)
      return fail(json::invalid_length(value.size(), "struct AttachmentMeta with 2 elements"));
  } else if (!value.is_object()) {
    return fail(json::invalid_kind(value, "struct AttachmentMeta"));
  }
  auto read_name = [&](const Value& v) -> Status {
    if (!v.is_string()) return fail(json::invalid_kind(v, "a string"));
    meta.name = v.get<std::string>();
    return {};
  };
  auto read_size = [&](const Value& v) -> Status {
    if (v.is_number_unsigned()) {
      meta.size = v.get<std::uint64_t>();
      return {};
    }
    if (v.is_number_integer())
      return fail("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) + "`, expected u64");
    return fail(json::invalid_kind(v, "u64"));
  };
  if (value.is_array()) {
    LARKWELL_TRY_STATUS(read_name(value[0]));
    LARKWELL_TRY_STATUS(read_size(value[1]));
    return meta;
  }
  bool has_name = false, has_size = false;
  for (const auto& [key, member] : *value.get_ptr<const Value::object_t*>()) {
    if (key == "name") {
      if (has_name) return fail(json::duplicate_field(key));
      has_name = true;
      LARKWELL_TRY_STATUS(read_name(member));
    } else if (key == "size") {
      if (has_size) return fail(json::duplicate_field(key));
      has_size = true;
      LARKWELL_TRY_STATUS(read_size(member));
    }
  }
  if (!has_name) return fail(json::missing_field("name"));
  if (!has_size) return fail(json::missing_field("size"));
  return meta;
}

}  // namespace

Result<AttachmentRoot> prepare_attachment_directory(const fs::path& folder) {
  if (Status made = make_directories(folder); !made) return fail("无法创建截图目录：" + made.message());
  auto resolved = resolve_path(folder);
  if (!resolved) return fail("无法打开截图目录：" + resolved.message());
  return AttachmentRoot{std::move(resolved).value(), false};
}

Result<AttachmentRoot> open_named_attachment_root(const fs::path& folder) {
  LARKWELL_TRY(AttachmentRoot root, prepare_attachment_directory(folder));
  root.named = true;
  LARKWELL_TRY_STATUS(recover_unfinished_attachments(root));
  return root;
}

Result<fs::path> attachment_file_path(const AttachmentRoot& root, std::string_view name) {
  const fs::path joined = root.folder / std::string(name);
  struct stat st {};
  if (::lstat(joined.c_str(), &st) != 0) return fail("附件不存在或已被移动");
  if (S_ISLNK(st.st_mode)) return fail("附件不能使用符号链接，原文件已保留");
  auto resolved = resolve_path(joined);
  if (!resolved) return fail("附件不存在或已被移动");
  fs::path canonical = std::move(resolved).value();
  if (!same_path(canonical.parent_path(), root.folder) || ::stat(canonical.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return fail("只能读取 Larkwell 保存的附件");
  return canonical;
}

Result<fs::path> resolve_attachment_path(const AttachmentRoot& root, std::string_view id) {
  LARKWELL_TRY_STATUS(validate_attachment_id(id));
  if (root.named) return resolve_indexed_attachment(root, id);
  return attachment_file_path(root, id);
}

namespace {

Result<std::string> read_checked(const AttachmentRoot& root, std::string_view id, std::uint64_t limit,
                                 std::string_view failure_prefix) {
  LARKWELL_TRY(fs::path path, resolve_attachment_path(root, id));
  auto fd = open_file(path, O_RDONLY);
  if (!fd) return fail(std::string(failure_prefix) + fd.message());
  auto bytes = read_up_to(fd->get(), limit);
  if (!bytes) return fail(std::string(failure_prefix) + bytes.message());
  return bytes;
}

}  // namespace

Result<std::string> read_attachment_bytes(const AttachmentRoot& root, std::string_view id) {
  LARKWELL_TRY(std::string bytes, read_checked(root, id, kMaxAttachmentBytes + 1, "读取附件失败："));
  if (bytes.size() > kMaxAttachmentBytes) return fail("附件超过 64 MB");
  return bytes;
}

Result<std::string> read_listed_attachment(const AttachmentFileEntry& entry) {
  auto fd = open_file(entry.path, O_RDONLY);
  if (!fd) return fail("读取附件失败：" + fd.message());
  auto bytes = read_up_to(fd->get(), kMaxAttachmentBytes + 1);
  if (!bytes) return fail("读取附件失败：" + bytes.message());
  if (bytes->size() > kMaxAttachmentBytes) return fail("附件超过 64 MB");
  return bytes;
}

Result<std::string> read_png_attachment(const AttachmentRoot& root, std::string_view id) {
  LARKWELL_TRY(std::string bytes, read_checked(root, id, kMaxPngBytes + 1, "读取截图失败："));
  if (!valid_png(bytes)) return fail("截图文件无效或超过 32 MB");
  return bytes;
}

Result<std::string> save_png_attachment(const AttachmentRoot& root, std::string_view png) {
  if (!valid_png(png)) return fail("截图格式无效或超过 32 MB，请缩小后重试");
  std::string id = new_uuid_v4() + ".png";
  if (root.named) return add_indexed_attachment(root, png, id, id);
  return write_new_attachment(root, png, id, "保存截图失败：");
}

Result<std::string> save_named_attachment(const AttachmentRoot& root, std::string_view bytes,
                                          std::string_view given_name) {
  // Kept as it is shown: a bidirectional control inside the extension would otherwise leave the
  // file without one while its shown name has it, a pair that no backup could carry.
  const std::string original_name = strip_bidi_controls(given_name);
  if (root.named) return add_new_indexed_attachment(root, bytes, original_name);
  LARKWELL_TRY(std::string id, store_attachment_file(root, bytes, original_name));
  // The file is saved either way; a names file that cannot be read is left as it is rather than
  // replaced by one that lacks the entries it holds.
  auto names = read_attachment_names_file(root);
  Status recorded;
  if (names) {
    names->insert_or_assign(id, AttachmentMeta{original_name, bytes.size()});
    recorded = replace_names_file(root, *names, "");
  } else {
    recorded = std::move(names).error();
  }
  if (!recorded) log_warning("记录附件信息失败：" + recorded.message());
  return id;
}

Result<std::string> import_png_attachment(const AttachmentRoot& root, std::string_view png,
                                          std::optional<std::string_view> name) {
  if (!name || name->empty()) return save_png_attachment(root, png);
  if (!valid_png(png)) return fail("截图格式无效或超过32MB");
  std::string_view segment = *name;
  if (std::size_t slash = segment.find_last_of("/\\"); slash != std::string_view::npos)
    segment = segment.substr(slash + 1);
  std::size_t dot = segment.rfind('.');
  std::string_view stem = (dot == std::string_view::npos || dot == 0) ? segment : segment.substr(0, dot);
  return save_named_attachment(root, png, std::string(stem) + ".png");
}

Result<std::string> restore_backup_attachment(const AttachmentRoot& root, std::string_view bytes,
                                              std::string_view backup_id, std::string_view name) {
  LARKWELL_TRY_STATUS(check_attachment_name_matches_id(backup_id, name));
  if (root.named) return add_new_indexed_attachment(root, bytes, name);
  LARKWELL_TRY(std::string id, store_attachment_file(root, bytes, backup_id));
  auto undo = [&](Error error) -> Result<std::string> {
    (void)remove_file(root.folder / id);  // the recorded failure is what the caller reports
    return error;
  };
  auto names = read_attachment_names_file(root);
  if (!names) return undo(std::move(names).error());
  names->insert_or_assign(id, AttachmentMeta{std::string(name), bytes.size()});
  if (auto replaced = replace_names_file(root, *names, "记录附件原名失败："); !replaced)
    return undo(std::move(replaced).error());
  return id;
}

// The original names as they are shown, in answers and backups: without the bidirectional
// controls that would make one read as another extension. The stored ones are left as given.
Result<AttachmentNames> load_attachment_names(const AttachmentRoot& root) {
  LARKWELL_TRY(AttachmentNames names, read_attachment_names_file(root));
  for (auto& [id, meta] : names) meta.name = strip_bidi_controls(meta.name);
  return names;
}

Result<AttachmentNames> read_attachment_names_file(const AttachmentRoot& root) {
  if (root.named) return load_indexed_attachment_names(root);
  const fs::path file = root.folder / std::string(kAttachmentNamesFile);
  if (auto own = stat_no_follow(file); !own) {
    if (own.error().os_errno == ENOENT) return AttachmentNames{};
    return fail("无法读取附件原名记录：" + own.message());
  }
  LARKWELL_TRY(fs::path path, attachment_file_path(root, kAttachmentNamesFile));
  LARKWELL_TRY(UniqueFd fd, open_file(path, O_RDONLY));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail_errno(os_error_text(errno), errno);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxNamesFileBytes) return fail("附件原名记录过大");
  auto bytes = read_up_to(fd.get(), kMaxNamesFileBytes + 1);
  if (!bytes) return std::move(bytes).error();
  if (bytes->size() > kMaxNamesFileBytes) return fail("附件原名记录过大");
  auto names = parse_attachment_names(*bytes);
  if (!names) return fail("附件原名记录损坏：" + names.message());
  return names;
}

Result<std::vector<AttachmentFileEntry>> scan_attachment_folder(const AttachmentRoot& root) {
  if (root.named) return list_named_layout_files(root);
  DIR* dir = ::opendir(root.folder.c_str());
  if (!dir) return fail("无法读取附件目录：" + os_error_text(errno));
  std::vector<std::string> names;
  bool names_file = false;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      int error = errno;
      ::closedir(dir);
      if (error) return fail("无法读取附件目录：" + os_error_text(error));
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !is_valid_utf8(name)) continue;
    if (name == kAttachmentNamesFile) {
      names_file = true;
    } else if (validate_attachment_id(name)) {
      names.emplace_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  std::vector<AttachmentFileEntry> listing;
  for (const auto& name : names) {
    LARKWELL_TRY(fs::path path, attachment_file_path(root, name));
    listing.push_back({name, path});
  }
  if (names_file) {
    LARKWELL_TRY(fs::path path, attachment_file_path(root, kAttachmentNamesFile));
    listing.push_back({std::string(kAttachmentNamesFile), path});
  }
  return listing;
}

Result<std::vector<AttachmentFileEntry>> list_attachment_files(const AttachmentRoot& root) {
  if (root.named) return list_indexed_attachments(root);
  LARKWELL_TRY(auto listing, scan_attachment_folder(root));
  return skip_names_file(std::move(listing));
}

std::vector<AttachmentFileEntry> skip_names_file(std::vector<AttachmentFileEntry> listing) {
  listing.erase(std::remove_if(listing.begin(), listing.end(),
                               [](const auto& e) { return e.name == kAttachmentNamesFile; }),
                listing.end());
  return listing;
}

Result<std::string> serialize_attachment_names(const AttachmentNames& names) {
  std::string out = "{";
  bool first = true;
  for (const auto& [id, meta] : names) {
    if (!first) out += ',';
    first = false;
    if (!json::append_valid_string(out, id)) return fail("invalid UTF-8");
    out += ":{\"name\":";
    if (!json::append_valid_string(out, meta.name)) return fail("invalid UTF-8");
    out += ",\"size\":" + std::to_string(meta.size) + "}";
  }
  out += '}';
  return out;
}

Result<AttachmentNames> parse_attachment_names(std::string_view bytes) {
  LARKWELL_TRY(Value root, json::parse_strict(bytes, json::RepeatedMembers::keep_all));
  if (!root.is_object()) return fail(json::invalid_kind(root, "a map"));
  AttachmentNames names;
  for (const auto& [id, value] : *root.get_ptr<const Value::object_t*>()) {
    LARKWELL_TRY(AttachmentMeta meta, meta_from(value));
    names.insert_or_assign(id, std::move(meta));  // a repeated id keeps its later value
  }
  return names;
}

}  // namespace larkwell
