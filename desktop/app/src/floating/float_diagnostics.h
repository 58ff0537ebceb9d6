#pragma once
// Two read-only views of the floating ball for troubleshooting: the snapshot that goes into the
// diagnostics ring (at start-up and after each click-through change; the ring keeps one per reason
// every 30 s), and the report that larkwell_float_diag answers.

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "platform/app.h"
#include "records/diagnostics.h"

namespace larkwell {

using diagnostics::FloatingDiagnosticSnapshot;

// Nothing when the ball window is missing, a state lock is broken or the window cannot be read.
std::optional<FloatingDiagnosticSnapshot> snapshot_floating_diagnostics(platform::App& app);

// larkwell_float_diag: {area, center, contentMapping, expanded, geometry, hovering, ignoring,
// monitor, overlay}, members in byte order.
Result<platform::Json> build_float_diagnostic_report(platform::App& app);

}  // namespace larkwell
