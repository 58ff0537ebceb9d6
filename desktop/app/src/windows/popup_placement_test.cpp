#include "windows/popup_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace larkwell {
namespace {

using platform::PhysicalPosition;
using platform::Rect;

TEST(PopupPlacement, BesideTheAnchorInsideTheWorkArea) {
  const SelectionRect work{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    SelectionRect anchor;
    double width, height, scale;
    PopupPlacement expected;
  };
  const Case cases[] = {
      {"the corner at scale 1", {1920, 1040, 1920, 1040}, 300, 100, 1, {1612, 932, 300, 100}},
      {"the corner at scale 1.5", {1920, 1040, 1920, 1040}, 300, 100, 1.5, {1458, 878, 450, 150}},
      {"neither above nor below: the top", {100, 500, 400, 520}, 200, 600, 1, {100, 8, 200, 600}},
      {"above the anchor", {100, 500, 400, 520}, 200, 100, 1, {100, 392, 200, 100}},
      {"below an anchor near the top", {100, 20, 400, 40}, 200, 100, 1, {100, 48, 200, 100}},
      {"wider than the usable area", {500, 500, 600, 520}, 5000, 100, 1, {8, 392, 1904, 100}},
  };
  for (const Case& c : cases) {
    auto placed = place_popup_near_anchor(c.anchor, work, c.width, c.height, c.scale);
    ASSERT_TRUE(placed.has_value()) << c.name;
    EXPECT_EQ(*placed, c.expected) << c.name;
  }
}

TEST(PopupPlacement, NoneForSizesScalesAndAreasThatLeaveNoRoom) {
  const SelectionRect work{0, 0, 1920, 1040};
  const SelectionRect anchor{10, 10, 20, 20};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(place_popup_near_anchor(anchor, work, 0, 100, 1));
  EXPECT_FALSE(place_popup_near_anchor(anchor, work, 100, -5, 1));
  EXPECT_FALSE(place_popup_near_anchor(anchor, work, 100, 100, 0));
  EXPECT_FALSE(place_popup_near_anchor(anchor, work, 100, 100, nan));
  EXPECT_FALSE(place_popup_near_anchor(anchor, {0, 0, 16, 1040}, 100, 100, 1));
  EXPECT_FALSE(place_popup_near_anchor(anchor, {0, 0, 1920, 16}, 100, 100, 1));
}

TEST(PopupPlacement, TheToolbarKeepsItsTransparentFrameOutsideTheBox) {
  // The content box (596 x 42) is placed above the anchor; the window is 12 pixels larger all round.
  auto placed = place_toolbar_near_anchor({300, 400, 700, 420}, {0, 0, 1920, 1040}, 620, 66, 1);
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(*placed, (PopupPlacement{288, 338, 620, 66}));
  auto scaled = place_toolbar_near_anchor({300, 400, 700, 420}, {0, 0, 1920, 1040}, 620, 66, 2);
  ASSERT_TRUE(scaled.has_value());
  EXPECT_EQ(*scaled, (PopupPlacement{276, 276, 1240, 132}));
  EXPECT_FALSE(place_toolbar_near_anchor({300, 400, 700, 420}, {0, 0, 1920, 1040}, 24, 66, 1));
}

TEST(PlaceMenuWindowTest, ThePanelSitsAtTheAnchorInsideTheWorkArea) {
  const Rect work{{0, 0}, {1920, 1040}};
  struct Case {
    const char* what;
    std::int64_t x, y, w, h, m;
    bool tray;
    PhysicalPosition at;
  } cases[] = {
      {"the ball's menu opens downwards at the pointer", 500, 300, 196, 206, 24, false, {476, 276}},
      {"20 pixels above the bottom it opens upwards", 500, 1020, 196, 206, 24, false, {476, 838}},
      {"at the right edge only the margin leaves the area", 1910, 300, 196, 206, 24, false, {1748, 276}},
      {"the tray menu sits on the bottom edge", 1800, 1070, 196, 257, 24, true, {1748, 807}},
      {"at scale 1.5", 500, 300, 294, 309, 36, false, {464, 264}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(place_menu_window(c.x, c.y, c.w, c.h, work, c.m, c.tray), c.at) << c.what;
  }
}

}  // namespace
}  // namespace larkwell
