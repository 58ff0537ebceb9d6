#include "records/window_placement_json.h"

#include "json/json_in.h"
#include "json/writer.h"

namespace larkwell {

namespace {
constexpr std::string_view geometry_members[] = {"x", "y", "width", "height"};
constexpr std::string_view ball_members[] = {"x", "y"};
const json_in::RecordShape geometry_shape{"WindowGeometry", geometry_members, false};
const json_in::RecordShape ball_shape{"BallPosition", ball_members, false};

Result<std::int32_t> read_i32(json_in::Reader& reader) {
  LARKWELL_TRY(std::int64_t value, reader.read_integer(INT32_MIN, INT32_MAX, "i32"));
  return static_cast<std::int32_t>(value);
}

Result<std::uint32_t> read_u32(json_in::Reader& reader) {
  LARKWELL_TRY(std::uint64_t value, reader.read_unsigned(UINT32_MAX, "u32"));
  return static_cast<std::uint32_t>(value);
}
}  // namespace

Result<WindowGeometry> read_window_geometry(std::string_view text) {
  return json_in::read_whole<WindowGeometry>(text, [](json_in::Reader& reader) -> Result<WindowGeometry> {
    WindowGeometry geometry;
    LARKWELL_TRY(json_in::RecordForm form, json_in::read_record(reader, geometry_shape, [&](std::size_t i) -> Status {
      switch (i) {
        case 0: { LARKWELL_TRY(geometry.x, read_i32(reader)); return {}; }
        case 1: { LARKWELL_TRY(geometry.y, read_i32(reader)); return {}; }
        case 2: { LARKWELL_TRY(geometry.width, read_u32(reader)); return {}; }
        default: { LARKWELL_TRY(geometry.height, read_u32(reader)); return {}; }
      }
    }));
    LARKWELL_TRY_STATUS(json_in::require_members(reader, geometry_shape, form, {0, 1, 2, 3}));
    return geometry;
  });
}

Result<BallPosition> read_ball_position(std::string_view text) {
  if (text.size() > max_ball_position_bytes) return fail("floating-position.json is longer than 256 bytes");
  return json_in::read_whole<BallPosition>(text, [](json_in::Reader& reader) -> Result<BallPosition> {
    BallPosition position;
    LARKWELL_TRY(json_in::RecordForm form, json_in::read_record(reader, ball_shape, [&](std::size_t i) -> Status {
      if (i == 0) {
        LARKWELL_TRY(position.x, read_i32(reader));
      } else {
        LARKWELL_TRY(position.y, read_i32(reader));
      }
      return {};
    }));
    LARKWELL_TRY_STATUS(json_in::require_members(reader, ball_shape, form, {0, 1}));
    return position;
  });
}

std::string write_window_geometry_json(const WindowGeometry& geometry) {
  json::Writer out;
  out.begin_object();
  out.key("x").value(geometry.x);
  out.key("y").value(geometry.y);
  out.key("width").value(geometry.width);
  out.key("height").value(geometry.height);
  out.end_object();
  return out.take();
}

std::string write_ball_position_json(const BallPosition& position) {
  json::Writer out;
  out.begin_object();
  out.key("x").value(position.x);
  out.key("y").value(position.y);
  out.end_object();
  return out.take();
}

}  // namespace larkwell
