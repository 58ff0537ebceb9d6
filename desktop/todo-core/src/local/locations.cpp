#include "local/locations.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "base/fs.h"
#include "base/uuid.h"
#include "json/complaint.h"
#include "json/reader.h"
#include "json/writer.h"
#include "local/files.h"

namespace larkwell {

namespace {

namespace fs = std::filesystem;
using json::Value;

// `root` holds every member as written, repeats included (RepeatedMembers::keep_all).
Result<Locations> locations_from(const Value& root) {
  if (!root.is_object()) return fail(json::invalid_kind(root, "struct Locations"));
  std::optional<std::string> data, screenshots;
  std::optional<std::optional<std::string>> storage_root;
  for (const auto& [name, value] : *root.get_ptr<const Value::object_t*>()) {
    if (name == "dataDirectory" || name == "screenshotDirectory") {
      auto& slot = name == "dataDirectory" ? data : screenshots;
      if (slot) return fail(json::duplicate_field(name));
      if (!value.is_string()) return fail(json::invalid_kind(value, "a string"));
      slot = value.get<std::string>();
    } else if (name == "storageRoot") {
      if (storage_root) return fail(json::duplicate_field(name));
      if (value.is_null()) {
        storage_root.emplace();
      } else if (value.is_string()) {
        storage_root.emplace(value.get<std::string>());
      } else {
        return fail(json::invalid_kind(value, "a string"));
      }
    } else {
      static constexpr std::string_view kFields[] = {"dataDirectory", "screenshotDirectory", "storageRoot"};
      return fail(json::unknown_field(name, kFields));
    }
  }
  if (!data) return fail(json::missing_field("dataDirectory"));
  if (!screenshots) return fail(json::missing_field("screenshotDirectory"));
  Locations out{fs::path(*data), fs::path(*screenshots), std::nullopt};
  if (storage_root && *storage_root) out.storage_root = fs::path(**storage_root);
  return out;
}

bool is_absolute(const fs::path& p) { return !p.empty() && p.native().front() == '/'; }

}  // namespace

Locations default_locations(const fs::path& app_data_dir) {
  return Locations{app_data_dir, app_data_dir / "attachments", std::nullopt};
}

bool root_layout_mismatch(const fs::path& data_directory, const fs::path& screenshot_directory,
                          const fs::path& storage_root) {
  if (!is_absolute(storage_root)) return true;
  return !same_path(data_directory, storage_root / std::string(kRootDataFolder)) ||
         !same_path(screenshot_directory, storage_root / std::string(kRootAttachmentFolder));
}

Result<Locations> parse_locations(std::string_view bytes) {
  LARKWELL_TRY(Value root, json::parse_strict(bytes, json::RepeatedMembers::keep_all));
  return locations_from(root);
}

Result<std::string> serialize_locations(const Locations& locations) {
  auto quoted = [](const fs::path& p) -> Result<std::string> {
    std::string q;
    if (!json::append_valid_string(q, p.native())) return fail("path contains invalid UTF-8 characters");
    return q;
  };
  LARKWELL_TRY(std::string data, quoted(locations.data_directory));
  LARKWELL_TRY(std::string screenshots, quoted(locations.screenshot_directory));
  std::string root = "null";
  if (locations.storage_root) {
    LARKWELL_TRY(root, quoted(*locations.storage_root));
  }
  return "{\n  \"dataDirectory\": " + data + ",\n  \"screenshotDirectory\": " + screenshots +
         ",\n  \"storageRoot\": " + root + "\n}";
}

Result<Locations> read_locations(const fs::path& app_data_dir) {
  const fs::path file = app_data_dir / std::string(kLocationsFileName);
  auto fd = open_file(file, O_RDONLY);
  if (!fd) {
    if (fd.error().os_errno == ENOENT) return default_locations(app_data_dir);
    return fail_errno("无法读取本地目录配置：" + fd.message(), fd.error().os_errno);
  }
  LARKWELL_TRY(std::string bytes, read_up_to(fd->get(), kMaxLocationsBytes + 1));
  if (bytes.size() > kMaxLocationsBytes) return fail("本地目录配置过大，已保留原文件");

  auto parsed = parse_locations(bytes);
  if (!parsed) return fail("本地目录配置损坏，已保留原文件");
  Locations locations = std::move(parsed).value();
  if (!is_absolute(locations.data_directory) || !is_absolute(locations.screenshot_directory) ||
      (locations.storage_root &&
       root_layout_mismatch(locations.data_directory, locations.screenshot_directory,
                            *locations.storage_root)))
    return fail("本地目录配置无效，已保留原文件");

  struct stat st {};
  const fs::path database = locations.data_directory / std::string(kDatabaseFileName);
  if (::stat(database.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail("选择的数据目录或数据库已被移动，请恢复原位置后重启；不会创建空库覆盖记录");
  return locations;
}

Status write_locations_file(const fs::path& app_data_dir, const Locations& locations) {
  const fs::path temporary = app_data_dir / ("locations-" + new_uuid_v4() + ".tmp");
  LARKWELL_TRY(std::string bytes, serialize_locations(locations));
  LARKWELL_TRY_STATUS(write_new_file_exclusive(temporary, bytes));
  const fs::path target = app_data_dir / std::string(kLocationsFileName);
  if (Status renamed = rename_replacing(temporary, target); !renamed) {
    (void)remove_file(temporary);  // the rename failure is what the caller needs to hear
    return fail_errno("目录设置未保存，仍使用原目录：" + renamed.message(), renamed.error().os_errno);
  }
  // The new file is in place; a failed folder flush cannot undo that, so it is not reported.
  (void)sync_directory(app_data_dir);
  return {};
}

}  // namespace larkwell
