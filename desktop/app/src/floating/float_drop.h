#pragma once
// Files dropped on the floating ball become attachments: a drop that lands on the ball stores up
// to six of its files (pictures as PNG) on a blocking worker and tells the ball's page what became
// of each with `larkwell-floating-dropped`.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/events.h"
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

inline constexpr std::uint64_t kDragOverSpacingMs = 300;

// The drag of files over the ball: whether it carries files, and when it last came or moved
// (milliseconds since 1970, 0 before it).
struct FloatDragState {
  std::atomic<bool> accepted{false};
  std::atomic<std::uint64_t> last_drag_ms{0};
};

// Whether a move of the drag is worth an `over`: 300 ms or more since the one before (a time
// after `now_ms` counts as none). `last_ms` takes `now_ms` either way, so a drag that keeps
// moving sends none.
bool drag_over_due(std::atomic<std::uint64_t>& last_ms, std::uint64_t now_ms);

// The window system's drag of files over the ball window, as `larkwell-floating-drag` {phase} to
// the ball's page: enter, over (after a pause), leave, and drop (whatever the drop then holds).
// False when the ball takes no files: the window then refuses the drag as a whole.
bool handle_float_drag(platform::App& app, platform::DragPhase phase);
void emit_float_drag(platform::App& app, std::string_view phase);

// The drop of both sources: a drop at (x, y) of the ball window's content area (physical pixels)
// that lies within 34 viewport units of the ball's centre starts the storing job.
void handle_float_drop(platform::App& app, const std::vector<std::string>& paths, std::int32_t x,
                       std::int32_t y);

// The first six paths stored in order, and how many were left out.
void store_dropped_files_job(platform::App& app, const std::vector<std::string>& paths);
DroppedFileResult store_dropped_file(platform::App& app, const std::string& path);

// {"extra","files":[{"error","id","name","path","stored"}...]}, present members in that order.
platform::Json dropped_files_payload(const std::vector<DroppedFileResult>& files, std::size_t extra);

}  // namespace larkwell
