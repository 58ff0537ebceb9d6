#include "archive/archive_format.h"

#include "attachments/names.h"
#include "base/text.h"
#include "base/uuid.h"

namespace larkwell {

const std::string_view kBackupReadme =
    "Larkwell 备份使用说明\r\n"
    "在 Larkwell 设置中选择“恢复备份”，直接选择本 ZIP，无需手动解压。恢复前程序会另存当前资料。\r\n"
    "本包包含所有任务记录（含已删除记录）和本机托管附件（含尚未引用的附件）、附件原名。\r\n"
    "包含状态流转定义与任务撤销记录；不包含登录信息、API 密钥和其他软件设置。\r\n"
    "附件优先使用原名，同名自动加序号；不适合直接保存的字符或过长名称会做安全调整。attachments.json "
    "记录附件编号、完整原名及包内路径，请勿改动压缩包内部文件。\r\n"
    "带附件的新备份请使用支持该格式的新版 Larkwell 恢复；新版仍可恢复旧备份。\r\n"
    "缺失附件清单.txt 列出原本在本机就缺少的附件编号；这些内容无法凭备份找回，其任务引用会保留。\r\n"
    "请妥善保管，本包可能包含私人资料。\r\n";

std::string render_missing_list(const std::set<std::string>& missing, const AttachmentNames& names) {
  if (missing.empty()) return "本机引用的附件齐全。\r\n";
  std::string out =
      "以下 " + std::to_string(missing.size()) + " 个附件在备份前已不在本机，任务引用仍保留：\r\n";
  for (const std::string& id : missing) {
    out += id;
    if (auto it = names.find(id); it != names.end()) {
      out += "  ";
      for (char c : it->second.name) out += (c == '\r' || c == '\n') ? ' ' : c;
    }
    out += "\r\n";
  }
  return out;
}

std::vector<std::string> collect_safe_attachment_names(const std::vector<FileRecord>& records) {
  std::vector<std::string> names;
  names.reserve(records.size());
  for (const FileRecord& r : records) names.push_back(sanitize_attachment_file_name(r.name, r.id));
  return names;
}

void assign_archive_paths(std::vector<FileRecord>& records) {
  const std::vector<std::string> natural = collect_safe_attachment_names(records);
  std::set<std::string> reserved;
  for (const std::string& n : natural) reserved.insert(to_lowercase(n));
  std::set<std::string> taken;
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].path = std::string(kAttachmentEntryPrefix) +
                      make_unique_attachment_name(natural[i], records[i].id, taken, reserved);
  }
}

bool is_legacy_screenshot_name(std::string_view part) {
  constexpr std::string_view kSuffix = ".png";
  if (!part.ends_with(kSuffix)) return false;
  const std::string_view stem = part.substr(0, part.size() - kSuffix.size());
  const auto bytes = parse_uuid(stem);
  return bytes && format_uuid(*bytes) == stem;
}

bool is_enclosed_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  int depth = 0;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(at, end - at);
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    at = end + 1;
  }
  return true;
}

}  // namespace larkwell
