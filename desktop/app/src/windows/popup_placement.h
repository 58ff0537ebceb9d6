#pragma once
// Where the small popup windows go inside a monitor's work area, in physical pixels: the selection
// toolbar, card and receipt beside their anchor, and the ball's and the tray's menu at the pointer.
// Each rule is its own; they share the rounding and the work area's edges.

#include <cstdint>
#include <optional>

#include "platform/geometry.h"
#include "records/selection_snapshot.h"

namespace larkwell {

// The nearest integer, halves away from zero, saturating at the 64-bit limits; 0 for NaN.
std::int64_t round_saturating(double value);
std::int32_t saturate32(std::int64_t value);

// The work area as left, top, right and bottom.
SelectionRect work_rect(const platform::Monitor& monitor);

struct PopupPlacement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PopupPlacement&) const = default;
};

// The popup's outer rectangle beside the anchor inside the work area less a margin of 8 logical
// pixels: above the anchor when it fits, else below it, else at the top. Sizes are logical pixels.
// None for a size or scale that is not finite and positive, or a work area that leaves no room.
std::optional<PopupPlacement> place_popup_near_anchor(const SelectionRect& anchor, const SelectionRect& work,
                                                      double width, double height, double scale);
// The same for a toolbar page that draws a transparent frame of 12 logical pixels around its
// content: the content box is placed, the window is that box widened by the frame.
std::optional<PopupPlacement> place_toolbar_near_anchor(const SelectionRect& anchor,
                                                        const SelectionRect& work, double width,
                                                        double height, double scale);

// A menu window's top-left corner: the panel at the anchor, kept inside the work area up to the
// window's transparent margin `m`; the tray menu sits on the work area's bottom edge.
platform::PhysicalPosition place_menu_window(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                                             const platform::Rect& work_area, std::int64_t m, bool tray);

}  // namespace larkwell
