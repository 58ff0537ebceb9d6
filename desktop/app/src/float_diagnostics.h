#pragma once
// Two read-only views of the floating ball for troubleshooting: the snapshot that goes into the
// diagnostics ring (at start-up and after each click-through change), and the report that
// larkwell_float_diag answers.

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "platform/app.h"

namespace larkwell {

enum class FloatingReason { startup, export_, style_corrected, style_failed, geometry_failed };

struct FloatingDiagnosticSnapshot {
  std::optional<bool> actual_ignore;  // the window's own state; none when it cannot be read
  bool cached_ignore = false;
  double center_x = 0, center_y = 0;
  double scale = 1;
  double origin_x = 0, origin_y = 0;
  double width = 0, height = 0;
  bool pointer_active = false;
  bool expanded = false;
  std::uint64_t style_repairs = 0, style_failures = 0;
  std::optional<std::uint32_t> last_style_error;
};

// Nothing when the ball window is missing, a state lock is broken or the window cannot be read.
std::optional<FloatingDiagnosticSnapshot> snapshot_floating_diagnostics(platform::App& app);
// {"actualIgnore","cachedIgnore","centerX","centerY","scale","originX","originY","width","height",
// "pointerActive","expanded","styleRepairs","styleFailures","lastStyleError"}
platform::Json floating_snapshot_json(const FloatingDiagnosticSnapshot& snapshot);

// Keeps one record per reason every 30 s for the diagnostics ring; without the ring (it is not
// part of this program yet) nothing is kept.
void record_floating_snapshot(platform::App& app, FloatingReason reason, const FloatingDiagnosticSnapshot& snapshot);

// larkwell_float_diag: {area, center, contentMapping, expanded, geometry, hovering, ignoring,
// monitor, overlay}, members in byte order.
Result<platform::Json> build_float_diagnostic_report(platform::App& app);

}  // namespace larkwell
