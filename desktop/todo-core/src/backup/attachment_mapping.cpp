#include "backup/attachment_mapping.h"

namespace larkwell {

Result<std::vector<std::string>> map_task_attachment_entries(
    const std::vector<std::string>& attachment_paths, const std::map<std::string, std::string>& renames) {
  std::vector<std::string> mapped;
  mapped.reserve(attachment_paths.size());
  for (const std::string& reference : attachment_paths) {
    auto found = renames.find(reference);
    if (found == renames.end()) return fail(std::string(kBackupAttachmentMissingMessage));
    mapped.push_back(found->second);
  }
  return mapped;
}

}  // namespace larkwell
