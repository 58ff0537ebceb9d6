#pragma once
// Writing the Markdown task list of every live task to a new file: the whole document is rendered
// first, written to a ".tmp" file beside the target, flushed, and moved to the target without
// replacing anything; a failure leaves no file behind.

#include <filesystem>

#include "base/result.h"
#include "local/storage.h"

namespace larkwell {

inline constexpr std::string_view kMarkdownTargetExistsMessage = "该 Markdown 文件已存在，请使用新的文件名";

// The caller holds the store lock for the whole call.
Status export_markdown(OpenStorage& store, const std::filesystem::path& target);

}  // namespace larkwell
