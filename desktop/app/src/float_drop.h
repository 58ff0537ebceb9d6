#pragma once
// Files dropped on the floating ball become attachments: a drop that lands on the ball stores up
// to six of its files (pictures as PNG) on a blocking worker and tells the ball's page what became
// of each with `larkwell-floating-dropped`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"

namespace larkwell {

inline constexpr std::size_t kFilesPerDrop = 6;
inline constexpr std::uint64_t kLargestDroppedPicture = 33'554'432;  // 32 MiB
inline constexpr std::uint64_t kLargestDroppedFile = 67'108'864;     // 64 MiB

struct DroppedFileResult {
  std::string path;
  std::string name;
  std::optional<std::string> stored;  // "image" or "file"
  std::optional<std::string> id;
  std::optional<std::string> error;
};

// The drop of both sources: a drop at (x, y) of the ball window's content area (physical pixels)
// that lies within 34 viewport units of the ball's centre starts the storing job.
void handle_float_drop(platform::App& app, const std::vector<std::string>& paths, std::int32_t x, std::int32_t y);

// The first six paths stored in order, and how many were left out.
void store_dropped_files_job(platform::App& app, const std::vector<std::string>& paths);
DroppedFileResult store_dropped_file(platform::App& app, const std::string& path);

// {"extra","files":[{"error","id","name","path","stored"}...]}, present members in that order.
platform::Json dropped_files_payload(const std::vector<DroppedFileResult>& files, std::size_t extra);

}  // namespace larkwell
