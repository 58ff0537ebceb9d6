#include "records/diagnostics_json.h"

#include <cmath>

#include "json/complaint.h"
#include "json/reader.h"
#include "json/writer.h"

namespace larkwell::diagnostics {

template <>
Result<CpuArch> enum_from_content<CpuArch>(const json::Value& value, json::EnumPayload payload) {
  // The alias first: a refused text lists it before the four written ones.
  static constexpr std::string_view texts[] = {"x86-64", "x86_64", "aarch64", "x86", "other"};
  auto index = json::detail::read_enum_index(value, texts, payload);
  if (!index.ok()) return std::move(index).error();
  return static_cast<CpuArch>(*index == 0 ? 0 : *index - 1);
}

std::string update_launch_key(const UpdateLaunchContext& launch) {
  std::string key = launch.os_error_code ? std::to_string(*launch.os_error_code) : "-";
  key += '/';
  key += key_name(launch.failure_class);
  key += launch.app_only ? "/app" : "/full";
  key += launch.existing_install ? "/existing" : "/new";
  return key;
}

namespace {

using json::Value;

template <class E, json::EnumPayload P = json::EnumPayload::null_or_empty_object>
Status read_enum(const Value& v, E& out) {
  return json::assign(enum_from_content<E>(v, P), out);
}

template <class E, json::EnumPayload P = json::EnumPayload::null_or_empty_object>
Status read_optional_enum(const Value& v, std::optional<E>& out) {
  return json::assign(json::read_optional(v, [](const Value& x) { return enum_from_content<E>(x, P); }), out);
}

Status read_optional_u64(const Value& v, std::optional<std::uint64_t>& out) {
  return json::assign(json::read_optional(v, json::read_u64), out);
}

// ---- The front end's sample, in the two enumeration forms ----------------------------------------

template <json::EnumPayload P>
struct ClientShapes {
  static inline const json::Member<UiState> ui_state_members[] = {
      {"displayMode", json::required,
       [](const Value& v, UiState& r) { return read_optional_enum<DisplayMode, P>(v, r.display_mode); }},
      {"docked", json::required,
       [](const Value& v, UiState& r) { return read_optional_enum<Docked, P>(v, r.docked); }},
      {"peekOut", json::required, [](const Value& v, UiState& r) { return json::read_into(v, r.peek_out); }},
      {"dragging", json::required, [](const Value& v, UiState& r) { return json::read_into(v, r.dragging); }},
      {"expanded", json::required, [](const Value& v, UiState& r) { return json::read_into(v, r.expanded); }},
  };
  static inline const json::RecordShape<UiState> ui_state{"UiState", json::UnknownMembers::refuse,
                                                          ui_state_members};

  static inline const json::Member<ClientMetrics> metrics_members[] = {
      {"sampleTarget", json::required,
       [](const Value& v, ClientMetrics& r) { return read_enum<SampleTarget, P>(v, r.sample_target); }},
      {"dpr", json::may_be_absent,
       [](const Value& v, ClientMetrics& r) { return json::read_into(v, r.dpr); }},
      {"viewportWidth", json::may_be_absent,
       [](const Value& v, ClientMetrics& r) { return json::read_into(v, r.viewport_width); }},
      {"viewportHeight", json::may_be_absent,
       [](const Value& v, ClientMetrics& r) { return json::read_into(v, r.viewport_height); }},
      {"viewportScale", json::may_be_absent,
       [](const Value& v, ClientMetrics& r) { return json::read_into(v, r.viewport_scale); }},
      {"fontFamily", json::required,
       [](const Value& v, ClientMetrics& r) { return read_enum<FontFamily, P>(v, r.font_family); }},
      {"fontSize", json::may_be_absent,
       [](const Value& v, ClientMetrics& r) { return json::read_into(v, r.font_size); }},
      {"fontWeight", json::may_be_absent,
       [](const Value& v, ClientMetrics& r) { return json::read_into(v, r.font_weight); }},
      {"lineHeight", json::may_be_absent,
       [](const Value& v, ClientMetrics& r) { return json::read_into(v, r.line_height); }},
      {"effectiveOpacity", json::may_be_absent,
       [](const Value& v, ClientMetrics& r) { return json::read_into(v, r.effective_opacity); }},
      {"configuredPanelOpacity", json::may_be_absent,
       [](const Value& v, ClientMetrics& r) { return json::read_into(v, r.configured_panel_opacity); }},
      {"listMaskApplied", json::required,
       [](const Value& v, ClientMetrics& r) { return json::read_into(v, r.list_mask_applied); }},
      {"fontFaceSetStatus", json::required,
       [](const Value& v, ClientMetrics& r) {
         return read_enum<FontFaceStatus, P>(v, r.font_face_set_status);
       }},
      {"fontFaceCheck", json::may_be_absent,
       [](const Value& v, ClientMetrics& r) { return json::read_into(v, r.font_face_check); }},
      // Absent is none, null is refused.
      {"uiState", json::may_be_left_off,
       [](const Value& v, ClientMetrics& r) {
         return json::assign(json::read_record(v, ui_state), r.ui_state);
       }},
  };
  static inline const json::RecordShape<ClientMetrics> metrics{"ClientMetrics", json::UnknownMembers::refuse,
                                                               metrics_members};

  static inline const json::Member<ClientDiagnosticInput> input_members[] = {
      {"reason", json::required,
       [](const Value& v, ClientDiagnosticInput& r) {
         return read_enum<ClientDiagnosticReason, P>(v, r.reason);
       }},
      {"surface", json::required,
       [](const Value& v, ClientDiagnosticInput& r) {
         return read_enum<DiagnosticSurface, P>(v, r.surface);
       }},
      {"metrics", json::required,
       [](const Value& v, ClientDiagnosticInput& r) {
         return json::read_record_into(v, metrics, r.metrics);
       }},
  };
  static inline const json::RecordShape<ClientDiagnosticInput> input{
      "ClientDiagnosticInput", json::UnknownMembers::refuse, input_members};
};

using StoredClient = ClientShapes<json::EnumPayload::null_or_empty_object>;
using ArgumentClient = ClientShapes<json::EnumPayload::null_only>;

// ---- Runtime, environment, update launch ---------------------------------------------------------

const json::Member<RuntimeSettings> runtime_settings_members[] = {
    {"floatingBallEnabled", json::required,
     [](const Value& v, RuntimeSettings& r) { return json::read_into(v, r.floating_ball_enabled); }},
    {"floatingBallSkin", json::required,
     [](const Value& v, RuntimeSettings& r) { return read_optional_enum(v, r.floating_ball_skin); }},
    {"floatingBallEdgeHide", json::required,
     [](const Value& v, RuntimeSettings& r) { return json::read_into(v, r.floating_ball_edge_hide); }},
    {"floatingBallTalk", json::required,
     [](const Value& v, RuntimeSettings& r) { return json::read_into(v, r.floating_ball_talk); }},
    {"floatingBallOpenOn", json::required,
     [](const Value& v, RuntimeSettings& r) { return read_optional_enum(v, r.floating_ball_open_on); }},
    {"syncEnabled", json::required,
     [](const Value& v, RuntimeSettings& r) { return json::read_into(v, r.sync_enabled); }},
    {"smartArrangeEnabled", json::required,
     [](const Value& v, RuntimeSettings& r) { return json::read_into(v, r.smart_arrange_enabled); }},
    {"smartArrangeSource", json::required,
     [](const Value& v, RuntimeSettings& r) { return read_optional_enum(v, r.smart_arrange_source); }},
    {"windowLevel", json::required,
     [](const Value& v, RuntimeSettings& r) { return read_optional_enum(v, r.window_level); }},
    {"pinnedToDesktop", json::required,
     [](const Value& v, RuntimeSettings& r) { return json::read_into(v, r.pinned_to_desktop); }},
};
const json::RecordShape<RuntimeSettings> runtime_settings_shape{
    "RuntimeSettings", json::UnknownMembers::refuse, runtime_settings_members};

const json::Member<MainSnapshot> main_members[] = {
    {"visible", json::required,
     [](const Value& v, MainSnapshot& r) { return json::read_into(v, r.visible); }},
    {"minimized", json::required,
     [](const Value& v, MainSnapshot& r) { return json::read_into(v, r.minimized); }},
    {"focused", json::required,
     [](const Value& v, MainSnapshot& r) { return json::read_into(v, r.focused); }},
    {"maximized", json::required,
     [](const Value& v, MainSnapshot& r) { return json::read_into(v, r.maximized); }},
};
const json::RecordShape<MainSnapshot> main_shape{"MainSnapshot", json::UnknownMembers::refuse, main_members};

const json::Member<FloatingVisibility> visibility_members[] = {
    {"visible", json::required,
     [](const Value& v, FloatingVisibility& r) { return json::read_into(v, r.visible); }},
};
const json::RecordShape<FloatingVisibility> visibility_shape{
    "FloatingVisibility", json::UnknownMembers::refuse, visibility_members};

template <class R>
Status read_optional_record(const Value& v, const json::RecordShape<R>& shape, std::optional<R>& out) {
  return json::assign(json::read_optional(v, [&](const Value& x) { return json::read_record(x, shape); }),
                      out);
}

const json::Member<RuntimeSnapshot> runtime_members[] = {
    {"settings", json::required,
     [](const Value& v, RuntimeSnapshot& r) {
       return read_optional_record(v, runtime_settings_shape, r.settings);
     }},
    {"main", json::required,
     [](const Value& v, RuntimeSnapshot& r) { return read_optional_record(v, main_shape, r.main); }},
    {"floating", json::required,
     [](const Value& v, RuntimeSnapshot& r) {
       return read_optional_record(v, visibility_shape, r.floating);
     }},
};
const json::RecordShape<RuntimeSnapshot> runtime_shape{"RuntimeSnapshot", json::UnknownMembers::refuse,
                                                       runtime_members};

const json::Member<Environment> environment_members[] = {
    {"appVersion", json::required,
     [](const Value& v, Environment& r) { return json::read_into(v, r.app_version); }},
    {"os", json::required, [](const Value& v, Environment& r) { return read_enum(v, r.os); }},
    {"osVersion", json::may_be_absent,
     [](const Value& v, Environment& r) { return json::read_into(v, r.os_version); }},
    {"arch", json::required, [](const Value& v, Environment& r) { return read_enum(v, r.arch); }},
    {"webviewVersion", json::may_be_absent,
     [](const Value& v, Environment& r) { return json::read_into(v, r.webview_version); }},
};
const json::RecordShape<Environment> environment_shape{"Environment", json::UnknownMembers::refuse,
                                                       environment_members};

const json::Member<UpdateLaunchContext> launch_members[] = {
    {"osErrorCode", json::required,
     [](const Value& v, UpdateLaunchContext& r) { return json::read_into(v, r.os_error_code); }},
    {"failureClass", json::required,
     [](const Value& v, UpdateLaunchContext& r) { return read_enum(v, r.failure_class); }},
    {"appOnly", json::required,
     [](const Value& v, UpdateLaunchContext& r) { return json::read_into(v, r.app_only); }},
    {"existingInstall", json::required,
     [](const Value& v, UpdateLaunchContext& r) { return json::read_into(v, r.existing_install); }},
};
const json::RecordShape<UpdateLaunchContext> launch_shape{"UpdateLaunchContext", json::UnknownMembers::refuse,
                                                          launch_members};

// ---- Floating snapshot and the detail variants ---------------------------------------------------

const json::Member<FloatingDiagnosticSnapshot> floating_members[] = {
    {"actualIgnore", json::may_be_absent,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.actual_ignore); }},
    {"cachedIgnore", json::required,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.cached_ignore); }},
    {"centerX", json::required,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.center_x); }},
    {"centerY", json::required,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.center_y); }},
    {"scale", json::required,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.scale); }},
    {"originX", json::required,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.origin_x); }},
    {"originY", json::required,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.origin_y); }},
    {"width", json::required,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.width); }},
    {"height", json::required,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.height); }},
    {"pointerActive", json::required,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.pointer_active); }},
    {"expanded", json::required,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.expanded); }},
    {"styleRepairs", json::required,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.style_repairs); }},
    {"styleFailures", json::required,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.style_failures); }},
    {"lastStyleError", json::may_be_absent,
     [](const Value& v, FloatingDiagnosticSnapshot& r) { return json::read_into(v, r.last_style_error); }},
};
const json::RecordShape<FloatingDiagnosticSnapshot> floating_shape{
    "FloatingDiagnosticSnapshot", json::UnknownMembers::refuse, floating_members};

const json::Member<EnvironmentDetail> environment_detail_members[] = {
    {"environment", json::required,
     [](const Value& v, EnvironmentDetail& r) {
       return json::read_record_into(v, environment_shape, r.environment);
     }},
};
const json::RecordShape<EnvironmentDetail> environment_detail_shape{
    "variant Detail::Environment", json::UnknownMembers::refuse, environment_detail_members};

const json::Member<ClientDetail> client_detail_members[] = {
    {"input", json::required,
     [](const Value& v, ClientDetail& r) { return json::read_record_into(v, StoredClient::input, r.input); }},
};
const json::RecordShape<ClientDetail> client_detail_shape{
    "variant Detail::Client", json::UnknownMembers::refuse, client_detail_members};

const json::Member<FloatingDetail> floating_detail_members[] = {
    {"reason", json::required, [](const Value& v, FloatingDetail& r) { return read_enum(v, r.reason); }},
    {"snapshot", json::required,
     [](const Value& v, FloatingDetail& r) { return json::read_record_into(v, floating_shape, r.snapshot); }},
};
const json::RecordShape<FloatingDetail> floating_detail_shape{
    "variant Detail::Floating", json::UnknownMembers::refuse, floating_detail_members};

const json::Member<RuntimeDetail> runtime_detail_members[] = {
    {"snapshot", json::required,
     [](const Value& v, RuntimeDetail& r) { return json::read_record_into(v, runtime_shape, r.snapshot); }},
};
const json::RecordShape<RuntimeDetail> runtime_detail_shape{
    "variant Detail::Runtime", json::UnknownMembers::refuse, runtime_detail_members};

const json::Member<OperationDetail> operation_members[] = {
    {"operation", json::required,
     [](const Value& v, OperationDetail& r) { return read_enum(v, r.operation); }},
    {"stage", json::required, [](const Value& v, OperationDetail& r) { return read_enum(v, r.stage); }},
    {"outcome", json::required, [](const Value& v, OperationDetail& r) { return read_enum(v, r.outcome); }},
    {"errorCode", json::required,
     [](const Value& v, OperationDetail& r) { return read_optional_enum(v, r.error_code); }},
    {"requestId", json::required,
     [](const Value& v, OperationDetail& r) { return json::read_into(v, r.request_id); }},
    {"durationMs", json::required,
     [](const Value& v, OperationDetail& r) { return read_optional_u64(v, r.duration_ms); }},
    // Absent is none, null is refused.
    {"updateLaunch", json::may_be_left_off,
     [](const Value& v, OperationDetail& r) {
       return json::assign(json::read_record(v, launch_shape), r.update_launch);
     }},
};
const json::RecordShape<OperationDetail> operation_shape{"variant Detail::Operation",
                                                         json::UnknownMembers::refuse, operation_members};

template <class D>
Result<Detail> read_variant(const Value& members, const json::RecordShape<D>& shape) {
  auto read = json::read_record(members, shape);
  if (!read.ok()) return std::move(read).error();
  return Detail(std::move(read).value());
}

// ---- Record, coverage, report --------------------------------------------------------------------

const json::Member<Record> record_members[] = {
    {"recordedAtMs", json::required,
     [](const Value& v, Record& r) { return json::read_into(v, r.recorded_at_ms); }},
    {"detail", json::required,
     [](const Value& v, Record& r) { return json::assign(parse_diagnostic_detail_json(v), r.detail); }},
};
const json::RecordShape<Record> record_shape{"Record", json::UnknownMembers::refuse, record_members};

const json::Member<Coverage> coverage_members[] = {
    {"capturedAtMs", json::required,
     [](const Value& v, Coverage& r) { return json::read_into(v, r.captured_at_ms); }},
    {"startedAtMs", json::required,
     [](const Value& v, Coverage& r) { return json::read_into(v, r.started_at_ms); }},
    {"uptimeMs", json::required, [](const Value& v, Coverage& r) { return json::read_into(v, r.uptime_ms); }},
    {"truncated", json::required,
     [](const Value& v, Coverage& r) { return json::read_into(v, r.truncated); }},
    {"buildId", json::required, [](const Value& v, Coverage& r) { return json::read_into(v, r.build_id); }},
};
const json::RecordShape<Coverage> coverage_shape{"Coverage", json::UnknownMembers::refuse, coverage_members};

const json::Member<Report> report_members[] = {
    {"schemaVersion", json::required,
     [](const Value& v, Report& r) { return json::read_into(v, r.schema_version); }},
    {"records", json::required,
     [](const Value& v, Report& r) {
       return json::assign(deserialize_diagnostic_record_list(v), r.records);
     }},
    // Absent (or left off the array) is none; null is refused.
    {"coverage", json::may_be_left_off,
     [](const Value& v, Report& r) { return json::assign(deserialize_diagnostic_coverage(v), r.coverage); }},
};
const json::RecordShape<Report> report_shape{"Report", json::UnknownMembers::refuse, report_members};

// ---- Writing -------------------------------------------------------------------------------------

template <class E>
Value enum_value(E value) {
  return Value(std::string(text_of(value)));
}

template <class T, class F>
Value optional_value(const std::optional<T>& value, F&& write) {
  return value ? write(*value) : Value(nullptr);
}

Value optional_value(const std::optional<bool>& v) { return v ? Value(*v) : Value(nullptr); }
Value optional_value(const std::optional<double>& v) { return v ? Value(*v) : Value(nullptr); }
Value optional_value(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }
Value optional_value(const std::optional<std::uint32_t>& v) { return v ? Value(*v) : Value(nullptr); }
Value optional_value(const std::optional<std::uint64_t>& v) { return v ? Value(*v) : Value(nullptr); }
template <class E>
requires std::is_enum_v<E> Value optional_value(const std::optional<E>& v) {
  return v ? enum_value(*v) : Value(nullptr);
}

Value ui_state_value(const UiState& s) {
  Value out = Value::object();
  out["displayMode"] = optional_value(s.display_mode);
  out["docked"] = optional_value(s.docked);
  out["peekOut"] = optional_value(s.peek_out);
  out["dragging"] = optional_value(s.dragging);
  out["expanded"] = optional_value(s.expanded);
  return out;
}

Value input_value(const ClientDiagnosticInput& input) {
  const ClientMetrics& m = input.metrics;
  Value metrics = Value::object();
  metrics["sampleTarget"] = enum_value(m.sample_target);
  metrics["dpr"] = optional_value(m.dpr);
  metrics["viewportWidth"] = optional_value(m.viewport_width);
  metrics["viewportHeight"] = optional_value(m.viewport_height);
  metrics["viewportScale"] = optional_value(m.viewport_scale);
  metrics["fontFamily"] = enum_value(m.font_family);
  metrics["fontSize"] = optional_value(m.font_size);
  metrics["fontWeight"] = optional_value(m.font_weight);
  metrics["lineHeight"] = optional_value(m.line_height);
  metrics["effectiveOpacity"] = optional_value(m.effective_opacity);
  metrics["configuredPanelOpacity"] = optional_value(m.configured_panel_opacity);
  metrics["listMaskApplied"] = m.list_mask_applied;
  metrics["fontFaceSetStatus"] = enum_value(m.font_face_set_status);
  metrics["fontFaceCheck"] = optional_value(m.font_face_check);
  if (m.ui_state) metrics["uiState"] = ui_state_value(*m.ui_state);
  Value out = Value::object();
  out["reason"] = enum_value(input.reason);
  out["surface"] = enum_value(input.surface);
  out["metrics"] = std::move(metrics);
  return out;
}

Value floating_value(const FloatingDiagnosticSnapshot& s) {
  Value out = Value::object();
  out["actualIgnore"] = optional_value(s.actual_ignore);
  out["cachedIgnore"] = s.cached_ignore;
  // A non-finite number would be written as null, which no reader takes back: the ring checks
  // that every number is finite before it keeps a floating record.
  out["centerX"] = s.center_x;
  out["centerY"] = s.center_y;
  out["scale"] = s.scale;
  out["originX"] = s.origin_x;
  out["originY"] = s.origin_y;
  out["width"] = s.width;
  out["height"] = s.height;
  out["pointerActive"] = s.pointer_active;
  out["expanded"] = s.expanded;
  out["styleRepairs"] = s.style_repairs;
  out["styleFailures"] = s.style_failures;
  out["lastStyleError"] = optional_value(s.last_style_error);
  return out;
}

Value runtime_value(const RuntimeSnapshot& s) {
  Value out = Value::object();
  out["settings"] = optional_value(s.settings, [](const RuntimeSettings& r) {
    Value v = Value::object();
    v["floatingBallEnabled"] = optional_value(r.floating_ball_enabled);
    v["floatingBallSkin"] = optional_value(r.floating_ball_skin);
    v["floatingBallEdgeHide"] = optional_value(r.floating_ball_edge_hide);
    v["floatingBallTalk"] = optional_value(r.floating_ball_talk);
    v["floatingBallOpenOn"] = optional_value(r.floating_ball_open_on);
    v["syncEnabled"] = optional_value(r.sync_enabled);
    v["smartArrangeEnabled"] = optional_value(r.smart_arrange_enabled);
    v["smartArrangeSource"] = optional_value(r.smart_arrange_source);
    v["windowLevel"] = optional_value(r.window_level);
    v["pinnedToDesktop"] = optional_value(r.pinned_to_desktop);
    return v;
  });
  out["main"] = optional_value(s.main, [](const MainSnapshot& r) {
    Value v = Value::object();
    v["visible"] = optional_value(r.visible);
    v["minimized"] = optional_value(r.minimized);
    v["focused"] = optional_value(r.focused);
    v["maximized"] = optional_value(r.maximized);
    return v;
  });
  out["floating"] = optional_value(s.floating, [](const FloatingVisibility& r) {
    Value v = Value::object();
    v["visible"] = optional_value(r.visible);
    return v;
  });
  return out;
}

Value environment_value(const Environment& e) {
  Value out = Value::object();
  out["appVersion"] = e.app_version;
  out["os"] = enum_value(e.os);
  out["osVersion"] = optional_value(e.os_version);
  out["arch"] = enum_value(e.arch);
  out["webviewVersion"] = optional_value(e.webview_version);
  return out;
}

void add_operation_members(Value& out, const OperationDetail& d) {
  out["operation"] = enum_value(d.operation);
  out["stage"] = enum_value(d.stage);
  out["outcome"] = enum_value(d.outcome);
  out["errorCode"] = optional_value(d.error_code);
  out["requestId"] = optional_value(d.request_id);
  out["durationMs"] = optional_value(d.duration_ms);
  if (d.update_launch) {
    const UpdateLaunchContext& l = *d.update_launch;
    Value launch = Value::object();
    launch["osErrorCode"] = optional_value(l.os_error_code);
    launch["failureClass"] = enum_value(l.failure_class);
    launch["appOnly"] = l.app_only;
    launch["existingInstall"] = l.existing_install;
    out["updateLaunch"] = std::move(launch);
  }
}

}  // namespace

// ---- Reading -------------------------------------------------------------------------------------

Result<Detail> parse_diagnostic_detail_json(const Value& value) {
  const Value* tag = nullptr;
  Value members;
  if (value.is_object()) {
    members = Value::object();
    // The underlying list keeps a member that the text repeats, for the variant to refuse.
    auto& kept = *members.get_ptr<Value::object_t*>();
    for (const auto& member : value.get_ref<const Value::object_t&>()) {
      if (member.first == "kind") {
        if (tag) return fail(json::duplicate_field("kind"));
        tag = &member.second;
      } else {
        kept.emplace_back(member.first, member.second);
      }
    }
    if (!tag) return fail(json::missing_field("kind"));
  } else if (value.is_array()) {
    if (value.empty()) return fail(json::invalid_length(0, "internally tagged enum Detail"));
    tag = &value[0];
    members = Value::array();
    for (std::size_t i = 1; i < value.size(); ++i) members.push_back(value[i]);
  } else {
    return fail(json::invalid_type(value, "internally tagged enum Detail"));
  }
  if (!tag->is_string()) return fail(json::invalid_type(*tag, "variant identifier"));
  const std::string& kind = tag->get_ref<const std::string&>();
  std::size_t index = std::size(detail_kind_texts);
  for (std::size_t i = 0; i < std::size(detail_kind_texts); ++i) {
    if (detail_kind_texts[i] == kind) index = i;
  }
  switch (index) {
    case 0:
      return read_variant(members, environment_detail_shape);
    case 1:
      return read_variant(members, client_detail_shape);
    case 2:
      return read_variant(members, floating_detail_shape);
    case 3:
      return read_variant(members, runtime_detail_shape);
    case 4:
      return read_variant(members, operation_shape);
    default:
      return fail(json::unknown_variant(kind, detail_kind_texts));
  }
}

Result<Record> deserialize_diagnostic_record(const Value& value) {
  return json::read_record(value, record_shape);
}

Result<std::vector<Record>> deserialize_diagnostic_record_list(const Value& value) {
  return json::read_sequence(value, deserialize_diagnostic_record);
}

Result<Coverage> deserialize_diagnostic_coverage(const Value& value) {
  return json::read_record(value, coverage_shape);
}

Result<Report> deserialize_diagnostic_report(std::string_view text) {
  // Repeated members stay in the tree so that the record readers refuse them as duplicates.
  auto tree = json::parse_strict(text, json::RepeatedMembers::keep_all);
  if (!tree.ok()) return std::move(tree).error();
  return json::read_record(*tree, report_shape);
}

Result<ClientDiagnosticInput> read_client_diagnostic_input(const Value& value) {
  return json::read_record(value, ArgumentClient::input);
}

Result<ClientDiagnosticInput> deserialize_client_diagnostic_input_content(const Value& value) {
  return json::read_record(value, StoredClient::input);
}

// ---- Writing -------------------------------------------------------------------------------------

Value detail_value(const Detail& detail) {
  Value out = Value::object();
  out["kind"] = std::string(diagnostics::detail_kind(detail));
  std::visit(
      [&](const auto& d) {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, EnvironmentDetail>) {
          out["environment"] = environment_value(d.environment);
        } else if constexpr (std::is_same_v<D, ClientDetail>) {
          out["input"] = input_value(d.input);
        } else if constexpr (std::is_same_v<D, FloatingDetail>) {
          out["reason"] = enum_value(d.reason);
          out["snapshot"] = floating_value(d.snapshot);
        } else if constexpr (std::is_same_v<D, RuntimeDetail>) {
          out["snapshot"] = runtime_value(d.snapshot);
        } else {
          add_operation_members(out, d);
        }
      },
      detail);
  return out;
}

Value report_value(const Report& report) {
  Value records = Value::array();
  for (const Record& record : report.records) {
    Value r = Value::object();
    r["recordedAtMs"] = record.recorded_at_ms;
    r["detail"] = detail_value(record.detail);
    records.push_back(std::move(r));
  }
  Value out = Value::object();
  out["schemaVersion"] = report.schema_version;
  out["records"] = std::move(records);
  if (report.coverage) {
    const Coverage& c = *report.coverage;
    Value coverage = Value::object();
    coverage["capturedAtMs"] = c.captured_at_ms;
    coverage["startedAtMs"] = c.started_at_ms;
    coverage["uptimeMs"] = c.uptime_ms;
    coverage["truncated"] = optional_value(c.truncated);
    coverage["buildId"] = optional_value(c.build_id);
    out["coverage"] = std::move(coverage);
  }
  return out;
}

std::string write_diagnostics_report(const Report& report) {
  return json::to_pretty_text(report_value(report));
}

}  // namespace larkwell::diagnostics
