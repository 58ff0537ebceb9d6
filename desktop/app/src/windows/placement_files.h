#pragma once
// The small files that remember where windows were: `window-geometry.json` (the main window's
// frame position and client size), `floating-monitor.json` and `floating-position.json` (a point
// of the floating ball, physical pixels). Written compact; read leniently: white space anywhere,
// members of other names ignored, an array of the values in order accepted too. A file that cannot
// be read counts as absent and is reported nowhere. Lenient rather than strict on purpose: a
// place the user no longer gets back costs more than a hand-edited file read generously.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/window_placement.h"

namespace larkwell {

inline constexpr std::string_view kWindowGeometryFileName = "window-geometry.json";
inline constexpr std::string_view kFloatingMonitorFileName = "floating-monitor.json";
inline constexpr std::string_view kFloatingPositionFileName = "floating-position.json";
// A ball position file longer than this counts as absent.
inline constexpr std::size_t kMaxBallPositionBytes = 256;

Result<WindowGeometry> parse_window_geometry(std::string_view text);
Result<BallPosition> parse_ball_position(std::string_view text);
// {"x":..,"y":..,"width":..,"height":..} and {"x":..,"y":..}, no white space, no line end.
std::string window_geometry_text(const WindowGeometry& geometry);
std::string ball_position_text(const BallPosition& position);

// Reads at most 257 bytes; more than 256, a missing or unusable file: nothing.
std::optional<BallPosition> read_ball_position_file(const std::filesystem::path& path);
// Through "<name>.tmp" and a move over the file.
Status write_ball_position_file(const std::filesystem::path& path, const BallPosition& position);

}  // namespace larkwell
