#pragma once
// The attachment references of a restored task, rewritten to the names under which the restore
// stored the backup's attachment files.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace larkwell {

inline constexpr std::string_view kBackupAttachmentMissingMessage = "备份缺少任务截图";

// Each reference replaced by the map's value for it (exact text), in order; a reference the map
// does not hold fails the whole list.
Result<std::vector<std::string>> map_task_attachment_entries(
    const std::vector<std::string>& attachment_paths, const std::map<std::string, std::string>& renames);

}  // namespace larkwell
