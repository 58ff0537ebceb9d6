#pragma once
// The text in a picture file, read by tesseract: Simplified Chinese first, else English; the words
// of each recognised line give the line's box, and the lines become one text through the local
// extraction's assembly (top to bottom, no white space between Chinese characters). Runs on the
// calling thread (a blocking worker) and takes no lock.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace larkwell {

// The assembled text (possibly empty), or a user message.
Result<std::string> recognize_screenshot_text(const std::filesystem::path& path);

}  // namespace larkwell
