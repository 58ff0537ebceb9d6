#include "records/window_placement_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

TEST(WindowPlacementJson, GeometryTexts) {
  struct Case {
    const char* text;
    std::optional<WindowGeometry> read;
  };
  const Case cases[] = {
      {R"({"x":-1920,"y":-20,"width":1200,"height":800})", WindowGeometry{-1920, -20, 1200, 800}},
      {R"({"height":4294967295,"width":0,"y":2147483647,"x":-2147483648})",
       WindowGeometry{INT32_MIN, INT32_MAX, 0, UINT32_MAX}},
      {R"([1,2,3,4])", WindowGeometry{1, 2, 3, 4}},
      {"{\"x\":1,\"y\":2,\"width\":3,\"height\":4} \n", WindowGeometry{1, 2, 3, 4}},
      {R"({"x":1,"y":2,"width":-3,"height":4})", std::nullopt},
      {R"({"x":10.0,"y":2,"width":3,"height":4})", std::nullopt},
      {R"({"x":1,"y":2,"width":3,"height":4,"maximized":false})", std::nullopt},
      {R"({"x":1,"y":2,"width":3})", std::nullopt},
      {R"({"x":2147483648,"y":2,"width":3,"height":4})", std::nullopt},
      {R"({"x":1,"y":2,"width":4294967296,"height":4})", std::nullopt},
      {R"({"x":null,"y":2,"width":3,"height":4})", std::nullopt},
      {R"({"x":"1","y":2,"width":3,"height":4})", std::nullopt},
      {R"({"x":1,"x":1,"y":2,"width":3,"height":4})", std::nullopt},
      {R"([1,2,3])", std::nullopt},
      {R"([1,2,3,4,5])", std::nullopt},
      {R"({"x":1,"y":2,"width":3,"height":4}x)", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = read_window_geometry(c.text);
    EXPECT_EQ(read.ok(), c.read.has_value()) << c.text << (read.ok() ? "" : ": " + read.message());
    if (read.ok() && c.read) {
      EXPECT_EQ(*read, *c.read) << c.text;
      EXPECT_EQ(read_window_geometry(write_window_geometry_json(*read)).value(), *read);
    }
  }
  EXPECT_EQ(write_window_geometry_json({-5, 6, 7, 8}), R"({"x":-5,"y":6,"width":7,"height":8})");
  auto unknown = read_window_geometry(R"({"x":1,"left":2})");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.message().rfind("unknown field `left`, expected one of `x`, `y`, `width`, `height`", 0), 0u)
      << unknown.message();
}

TEST(WindowPlacementJson, BallPositionTexts) {
  const std::string object = R"({"x":10,"y":-20})";
  const std::string padded_256 = object + std::string(256 - object.size(), ' ');
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {object, true},
      {"[10,-20]", true},
      {padded_256, true},
      {padded_256 + " ", false},
      {R"({"x":10})", false},
      {R"({"x":10,"y":-20,"z":0})", false},
      {R"({"x":10,"y":-20} 1)", false},
      {R"([10])", false},
  };
  for (const Case& c : cases) {
    auto read = read_ball_position(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text.size() << ": " << c.text;
    if (read.ok()) {
      EXPECT_EQ(*read, (BallPosition{10, -20}));
    }
  }
  EXPECT_EQ(write_ball_position_json({10, -20}), object);
  auto unknown = read_ball_position(R"({"x":1,"z":2})");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.message().rfind("unknown field `z`, expected `x` or `y`", 0), 0u) << unknown.message();
}

}  // namespace
}  // namespace larkwell
