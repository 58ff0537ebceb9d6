#pragma once
// The recognition log: one line per finished recognition in logs/recognize.log of the data
// directory, "[{local time}] mode={mode} id={id} result={kind}". It is bounded: a line that would
// take the file past 1 MiB first moves it to recognize.log.1, replacing an older one. Writing it
// never fails a recognition; every failure of the log is dropped.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/app.h"
#include "records/recognition_result.h"

namespace larkwell {

inline constexpr std::size_t kRecognitionLogLimit = 1'048'576;

// "ai", "local" or "empty"; "error" for a recognition that ended with a message.
std::string_view recognition_log_kind(const Result<RecognitionResult>& outcome);

// Appends the line to `file`, moving the file aside first when the line would take it past the
// bound. Silent.
void append_recognition_log_line(const std::filesystem::path& file, std::string_view line);

// The line for this recognition, in the store's data directory; nothing when the store is not
// open or its lock is broken.
void write_recognition_log(platform::App& app, std::string_view mode, const std::optional<std::string>& id,
                           const Result<RecognitionResult>& outcome);

}  // namespace larkwell
