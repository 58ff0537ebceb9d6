#pragma once
// The diagnostics ring as the program holds it: created and attached to its file at set-up, the
// floating ball snapshots (the ball's folder takes them) and runtime snapshots it is given, and the two
// commands of the pages: a rendering sample of a window, and the export of the whole history to a file the
// user picks.

#include <functional>
#include <memory>
#include <optional>

#include "kit/diagnostics_state.h"
#include "platform/app.h"
#include "platform/invoke.h"
#include "records/diagnostics.h"

namespace larkwell {

inline constexpr std::string_view kDiagnosticsExportTitle = "导出本地诊断";
inline constexpr std::string_view kDiagnosticsExportSaved = "诊断文件已保存，可自行查看或分享。";

// The program's ring: its delayed writes go to the blocking pool two seconds after the first
// record of a burst. Registered both as itself and as the operations' DiagnosticsSink.
std::shared_ptr<DiagnosticsState> new_diagnostics_state(platform::App& app);
// diagnostics/technical-v1.json in the per-user data folder (none when that cannot be found),
// and the process's environment record, from a blocking job.
void attach_diagnostics_file(platform::App& app);

// Where the report's snapshots of the floating ball come from; the ball's folder gives it at
// set-up. Nothing comes while none is given, or when the ball cannot be read.
using BallSnapshotReader =
    std::function<std::optional<diagnostics::FloatingDiagnosticSnapshot>(platform::App&)>;
struct BallSnapshotSource {
  BallSnapshotReader read;
};
void take_ball_snapshots_from(platform::App& app, BallSnapshotReader read);
std::optional<diagnostics::FloatingDiagnosticSnapshot> read_ball_snapshot(platform::App& app);

// The settings and the windows as they are now; what cannot be read is absent.
diagnostics::RuntimeSnapshot snapshot_runtime(platform::App& app);
// At most once per reason every 30 s, recorded from a blocking job.
void record_floating_snapshot(platform::App& app, diagnostics::FloatingReportReason reason,
                              const diagnostics::FloatingDiagnosticSnapshot& snapshot);

// "Larkwell-诊断-20260301-081500.json" in local time.
std::string diagnostics_export_file_name();

void larkwell_diagnostics_record_client(platform::InvokeRequest& request);
void larkwell_diagnostics_export(platform::InvokeRequest& request);

}  // namespace larkwell
