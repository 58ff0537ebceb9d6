#pragma once
// JSON forms of `window-geometry.json` and `floating-position.json`. The readers are strict: every
// member required, a member of any other name refused, object or array form. A failed read counts
// as no saved placement; the caller reports nothing.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/window_placement.h"

namespace larkwell {

// The floating ball's file is read only up to this many bytes; a longer file counts as absent.
inline constexpr std::size_t max_ball_position_bytes = 256;

// Whole texts: one value, then only white space.
Result<WindowGeometry> read_window_geometry(std::string_view text);
// Also refuses a text longer than max_ball_position_bytes.
Result<BallPosition> read_ball_position(std::string_view text);

// {"x","y","width","height"} and {"x","y"}, compact.
std::string write_window_geometry_json(const WindowGeometry& geometry);
std::string write_ball_position_json(const BallPosition& position);

}  // namespace larkwell
