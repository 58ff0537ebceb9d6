#include "windows/placement_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "base/fs.h"
#include "json/read.h"
#include "json/reader.h"

namespace larkwell {

namespace {

constexpr std::array<json::Member<WindowGeometry>, 4> kWindowGeometryMembers = {{
    {"x", json::required, [](const json::Value& v, WindowGeometry& g) { return json::read_into(v, g.x); }},
    {"y", json::required, [](const json::Value& v, WindowGeometry& g) { return json::read_into(v, g.y); }},
    {"width", json::required,
     [](const json::Value& v, WindowGeometry& g) { return json::read_into(v, g.width); }},
    {"height", json::required,
     [](const json::Value& v, WindowGeometry& g) { return json::read_into(v, g.height); }},
}};
constexpr json::RecordShape<WindowGeometry> kWindowGeometryShape{"WindowGeometry", json::UnknownMembers::skip,
                                                                 kWindowGeometryMembers};

constexpr std::array<json::Member<BallPosition>, 2> kBallMembers = {{
    {"x", json::required, [](const json::Value& v, BallPosition& p) { return json::read_into(v, p.x); }},
    {"y", json::required, [](const json::Value& v, BallPosition& p) { return json::read_into(v, p.y); }},
}};
constexpr json::RecordShape<BallPosition> kBallShape{"BallPosition", json::UnknownMembers::skip,
                                                     kBallMembers};

}  // namespace

Result<WindowGeometry> parse_window_geometry(std::string_view text) {
  LARKWELL_TRY(json::Value value, json::parse_strict(text));
  return json::read_record(value, kWindowGeometryShape);
}

Result<BallPosition> parse_ball_position(std::string_view text) {
  LARKWELL_TRY(json::Value value, json::parse_strict(text));
  return json::read_record(value, kBallShape);
}

std::string window_geometry_text(const WindowGeometry& g) {
  return "{\"x\":" + std::to_string(g.x) + ",\"y\":" + std::to_string(g.y) +
         ",\"width\":" + std::to_string(g.width) + ",\"height\":" + std::to_string(g.height) + "}";
}

std::string ball_position_text(const BallPosition& p) {
  return "{\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) + "}";
}

std::optional<BallPosition> read_ball_position_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text(kMaxBallPositionBytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxBallPositionBytes) return std::nullopt;
  text.resize(got);
  auto position = parse_ball_position(text);
  if (!position) return std::nullopt;
  return *position;
}

Status write_ball_position_file(const std::filesystem::path& path, const BallPosition& position) {
  return replace_file_durably(path, ball_position_text(position), 0600);
}

}  // namespace larkwell
