#pragma once
// The records of the diagnostics ring and of its stored report technical-v1.json: operations of
// the services, the environment, the front end's rendering samples, the floating ball's window and
// the program's runtime view, each with the closed sets of texts that its members carry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/enum_text.h"
#include "records/error_code.h"
#include "records/operation_names.h"
#include "records/smart_arrange.h"

namespace larkwell::diagnostics {

// ---- Enumerations, each with its texts in declaration order --------------------------------------

enum class OsKind { windows, macos, linux_os, other };
inline constexpr std::string_view os_kind_texts[] = {"windows", "macos", "linux", "other"};

enum class CpuArch { x86_64, aarch64, x86, other };
inline constexpr std::string_view cpu_arch_texts[] = {"x86_64", "aarch64", "x86", "other"};

enum class FontFamily { misans, microsoft_yahei, system, other };
inline constexpr std::string_view font_family_texts[] = {"misans", "microsoft-yahei", "system", "other"};

enum class FontFaceStatus { loading, loaded, unavailable };
inline constexpr std::string_view font_face_status_texts[] = {"loading", "loaded", "unavailable"};

enum class SampleTarget { task_title, floating_label, root };
inline constexpr std::string_view sample_target_texts[] = {"task-title", "floating-label", "root"};

enum class DisplayMode { quick, workbench };
inline constexpr std::string_view display_mode_texts[] = {"quick", "workbench"};

// `none` is a value (not docked at an edge), unlike an absent `docked` (not observed).
enum class Docked { none, left, right };
inline constexpr std::string_view docked_texts[] = {"none", "left", "right"};

enum class DiagnosticSurface { main, workspace, floating };
inline constexpr std::string_view diagnostic_surface_texts[] = {"main", "workspace", "floating"};

enum class ClientDiagnosticReason {
  startup,
  sample_ready,
  font_loading_error,
  viewport_change,
  manual_export,
  floating_sync_error,
  state_change,
};
inline constexpr std::string_view client_diagnostic_reason_texts[] = {
    "startup",       "sample-ready",        "font-loading-error", "viewport-change",
    "manual-export", "floating-sync-error", "state-change",
};

enum class FloatingReportReason { startup, export_, style_corrected, style_failed, geometry_failed };
inline constexpr std::string_view floating_report_reason_texts[] = {"startup", "export", "style-corrected",
                                                                    "style-failed", "geometry-failed"};

enum class LaunchFailureClass {
  permission_denied,
  sharing_violation,
  invalid_executable,
  elevation_required,
  not_found,
  path_too_long,
  other,
  unknown,
};
inline constexpr std::string_view launch_failure_class_texts[] = {
    "permission-denied",
    "sharing-violation",
    "invalid-executable",
    "elevation-required",
    "not-found",
    "path-too-long",
    "other",
    "unknown",
};

enum class WindowLevel { normal, top };
inline constexpr std::string_view window_level_texts[] = {"normal", "top"};

enum class FloatingBallSkin { classic, quibba };
inline constexpr std::string_view floating_ball_skin_texts[] = {"classic", "quibba"};

enum class FloatingBallOpenOn { hover, click };
inline constexpr std::string_view floating_ball_open_on_texts[] = {"hover", "click"};

inline constexpr std::string_view smart_arrange_source_texts[] = {"official", "byok"};

// The texts of each enumeration, for the generic readers and writers.
template <class E>
struct Texts;
#define LARKWELL_DIAGNOSTICS_TEXTS(E, table)    \
  template <>                                   \
  struct Texts<E> {                             \
    static constexpr const auto& texts = table; \
  };
LARKWELL_DIAGNOSTICS_TEXTS(OperationKind, operation_kind_texts)
LARKWELL_DIAGNOSTICS_TEXTS(OperationStage, operation_stage_texts)
LARKWELL_DIAGNOSTICS_TEXTS(OperationOutcome, operation_outcome_texts)
LARKWELL_DIAGNOSTICS_TEXTS(ErrorCode, error_code_texts)
LARKWELL_DIAGNOSTICS_TEXTS(OsKind, os_kind_texts)
LARKWELL_DIAGNOSTICS_TEXTS(CpuArch, cpu_arch_texts)
LARKWELL_DIAGNOSTICS_TEXTS(FontFamily, font_family_texts)
LARKWELL_DIAGNOSTICS_TEXTS(FontFaceStatus, font_face_status_texts)
LARKWELL_DIAGNOSTICS_TEXTS(SampleTarget, sample_target_texts)
LARKWELL_DIAGNOSTICS_TEXTS(DisplayMode, display_mode_texts)
LARKWELL_DIAGNOSTICS_TEXTS(Docked, docked_texts)
LARKWELL_DIAGNOSTICS_TEXTS(DiagnosticSurface, diagnostic_surface_texts)
LARKWELL_DIAGNOSTICS_TEXTS(ClientDiagnosticReason, client_diagnostic_reason_texts)
LARKWELL_DIAGNOSTICS_TEXTS(FloatingReportReason, floating_report_reason_texts)
LARKWELL_DIAGNOSTICS_TEXTS(LaunchFailureClass, launch_failure_class_texts)
LARKWELL_DIAGNOSTICS_TEXTS(WindowLevel, window_level_texts)
LARKWELL_DIAGNOSTICS_TEXTS(FloatingBallSkin, floating_ball_skin_texts)
LARKWELL_DIAGNOSTICS_TEXTS(FloatingBallOpenOn, floating_ball_open_on_texts)
LARKWELL_DIAGNOSTICS_TEXTS(SmartArrangeSource, smart_arrange_source_texts)
#undef LARKWELL_DIAGNOSTICS_TEXTS

// The text a value is written as ("x86_64", never its alias "x86-64").
template <class E>
std::string_view text_of(E value) {
  return enum_text_of(value, Texts<E>::texts);
}

// The key name a record identity key takes from a value ("request-in-progress" gives
// "RequestInProgress"). Keys are only compared for equality, never written.
template <class E>
std::string key_name(E value) {
  return enum_key_name(text_of(value));
}

// ---- Records -------------------------------------------------------------------------------------

// The floating ball's state as the front end sees it; null members were not observed.
struct UiState {
  std::optional<DisplayMode> display_mode;
  std::optional<Docked> docked;
  std::optional<bool> peek_out;
  std::optional<bool> dragging;
  std::optional<bool> expanded;

  bool operator==(const UiState&) const = default;
};

// How the front end rendered the element that shows task text; the sizes in CSS pixels.
struct ClientMetrics {
  SampleTarget sample_target = SampleTarget::root;
  std::optional<double> dpr;
  std::optional<double> viewport_width;
  std::optional<double> viewport_height;
  std::optional<double> viewport_scale;
  FontFamily font_family = FontFamily::system;
  std::optional<double> font_size;
  std::optional<double> font_weight;
  std::optional<double> line_height;
  std::optional<double> effective_opacity;
  std::optional<double> configured_panel_opacity;
  bool list_mask_applied = false;
  FontFaceStatus font_face_set_status = FontFaceStatus::loading;
  std::optional<bool> font_face_check;
  std::optional<UiState> ui_state;

  bool operator==(const ClientMetrics&) const = default;
};

// One rendering sample of `larkwell_diagnostics_record_client`.
struct ClientDiagnosticInput {
  ClientDiagnosticReason reason = ClientDiagnosticReason::startup;
  DiagnosticSurface surface = DiagnosticSurface::main;
  ClientMetrics metrics;

  bool operator==(const ClientDiagnosticInput&) const = default;
};

// The floating ball's window when the record was made.
struct FloatingDiagnosticSnapshot {
  std::optional<bool> actual_ignore;  // none when the window's style could not be read
  bool cached_ignore = false;
  double center_x = 0;
  double center_y = 0;
  double scale = 1;
  double origin_x = 0;
  double origin_y = 0;
  double width = 0;
  double height = 0;
  bool pointer_active = false;
  bool expanded = false;
  std::uint64_t style_repairs = 0;
  std::uint64_t style_failures = 0;
  std::optional<std::uint32_t> last_style_error;  // the system's error code

  bool operator==(const FloatingDiagnosticSnapshot&) const = default;
};

struct RuntimeSettings {
  std::optional<bool> floating_ball_enabled;
  std::optional<FloatingBallSkin> floating_ball_skin;
  std::optional<bool> floating_ball_edge_hide;
  std::optional<bool> floating_ball_talk;
  std::optional<FloatingBallOpenOn> floating_ball_open_on;
  std::optional<bool> sync_enabled;
  std::optional<bool> smart_arrange_enabled;
  std::optional<SmartArrangeSource> smart_arrange_source;
  std::optional<WindowLevel> window_level;
  std::optional<bool> pinned_to_desktop;

  bool operator==(const RuntimeSettings&) const = default;
};

struct MainSnapshot {
  std::optional<bool> visible;
  std::optional<bool> minimized;
  std::optional<bool> focused;
  std::optional<bool> maximized;

  bool operator==(const MainSnapshot&) const = default;
};

struct FloatingVisibility {
  std::optional<bool> visible;

  bool operator==(const FloatingVisibility&) const = default;
};

// The program's own view of its settings and windows; none where it could not look.
struct RuntimeSnapshot {
  std::optional<RuntimeSettings> settings;
  std::optional<MainSnapshot> main;
  std::optional<FloatingVisibility> floating;

  bool operator==(const RuntimeSnapshot&) const = default;
};

struct Environment {
  std::string app_version;
  OsKind os = OsKind::other;
  std::optional<std::string> os_version;
  CpuArch arch = CpuArch::other;
  std::optional<std::string> webview_version;

  bool operator==(const Environment&) const = default;
};

// What was known about an attempt to start the installer.
struct UpdateLaunchContext {
  std::optional<std::uint32_t> os_error_code;
  LaunchFailureClass failure_class = LaunchFailureClass::unknown;
  bool app_only = false;
  bool existing_install = false;

  bool operator==(const UpdateLaunchContext&) const = default;
};

// ---- Details: what one record is about, tagged by `kind` -----------------------------------------

struct EnvironmentDetail {
  Environment environment;

  bool operator==(const EnvironmentDetail&) const = default;
};

struct ClientDetail {
  ClientDiagnosticInput input;

  bool operator==(const ClientDetail&) const = default;
};

struct FloatingDetail {
  FloatingReportReason reason = FloatingReportReason::startup;
  FloatingDiagnosticSnapshot snapshot;

  bool operator==(const FloatingDetail&) const = default;
};

struct RuntimeDetail {
  RuntimeSnapshot snapshot;

  bool operator==(const RuntimeDetail&) const = default;
};

// One long operation (task save, sign-in, extraction, sync, update, feedback) and how it ended.
struct OperationDetail {
  OperationKind operation = OperationKind::task_save;
  OperationStage stage = OperationStage::prepare;
  OperationOutcome outcome = OperationOutcome::succeeded;
  std::optional<ErrorCode> error_code;
  std::optional<std::string> request_id;
  std::optional<std::uint64_t> duration_ms;
  std::optional<UpdateLaunchContext> update_launch;

  bool operator==(const OperationDetail&) const = default;
};

// In the order of the `kind` texts.
using Detail = std::variant<EnvironmentDetail, ClientDetail, FloatingDetail, RuntimeDetail, OperationDetail>;
inline constexpr std::string_view detail_kind_texts[] = {"environment", "client", "floating", "runtime",
                                                         "operation"};

// The `kind` of a detail.
inline std::string_view detail_kind(const Detail& detail) { return detail_kind_texts[detail.index()]; }

struct Record {
  std::uint64_t recorded_at_ms = 0;  // since 1970-01-01 UTC
  Detail detail;

  bool operator==(const Record&) const = default;
};

// What a stored report covers.
struct Coverage {
  std::uint64_t captured_at_ms = 0;
  std::uint64_t started_at_ms = 0;
  std::uint64_t uptime_ms = 0;    // by the monotonic clock
  std::optional<bool> truncated;  // whether older records were dropped; none when unknown
  std::optional<std::string> build_id;

  bool operator==(const Coverage&) const = default;
};

// The whole of technical-v1.json and of an export.
struct Report {
  std::uint8_t schema_version = 1;
  std::vector<Record> records;  // oldest first
  std::optional<Coverage> coverage;

  bool operator==(const Report&) const = default;
};

// The part an update launch contributes to a record identity key: its four values in the order
// `osErrorCode` (or its absence), `failureClass`, `appOnly`, `existingInstall`.
std::string update_launch_key(const UpdateLaunchContext& launch);

}  // namespace larkwell::diagnostics
