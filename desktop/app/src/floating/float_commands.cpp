#include "floating/float_commands.h"

#include <array>
#include <cmath>

#include "floating/context_menu.h"
#include "floating/float_diagnostics.h"
#include "floating/float_placement.h"
#include "floating/floating.h"
#include "json/read.h"
#include "kit/commands.h"
#include "records/small_replies.h"
#include "windows/window_flags.h"

namespace larkwell {

using platform::InvokeRequest;
using platform::Json;

namespace {

constexpr std::array<json::Member<PanelRect>, 4> kPanelMembers = {{
    {"x", json::required, [](const json::Value& v, PanelRect& p) { return json::read_into(v, p.x); }},
    {"y", json::required, [](const json::Value& v, PanelRect& p) { return json::read_into(v, p.y); }},
    {"width", json::required, [](const json::Value& v, PanelRect& p) { return json::read_into(v, p.width); }},
    {"height", json::required,
     [](const json::Value& v, PanelRect& p) { return json::read_into(v, p.height); }},
}};
constexpr json::RecordShape<PanelRect> kPanelShape{"PanelRect", json::UnknownMembers::refuse, kPanelMembers};

Status read_optional_rect(const json::Value& v, std::optional<PanelRect>& into) {
  if (v.is_null()) {
    into.reset();
    return {};
  }
  LARKWELL_TRY(PanelRect rect, json::read_record(v, kPanelShape));
  into = rect;
  return {};
}

constexpr std::array<json::Member<FloatingGeometry>, 6> kFloatingGeometryMembers = {{
    {"x", json::required, [](const json::Value& v, FloatingGeometry& g) { return json::read_into(v, g.x); }},
    {"y", json::required, [](const json::Value& v, FloatingGeometry& g) { return json::read_into(v, g.y); }},
    {"viewportWidth", json::required,
     [](const json::Value& v, FloatingGeometry& g) { return json::read_into(v, g.viewport_width); }},
    {"viewportHeight", json::required,
     [](const json::Value& v, FloatingGeometry& g) { return json::read_into(v, g.viewport_height); }},
    {"overlay", json::may_be_absent,
     [](const json::Value& v, FloatingGeometry& g) { return read_optional_rect(v, g.overlay); }},
    // Reported by newer pages only: the array form may leave it off too.
    {"ball", json::may_be_left_off,
     [](const json::Value& v, FloatingGeometry& g) { return read_optional_rect(v, g.ball); }},
}};
constexpr json::RecordShape<FloatingGeometry> kFloatingGeometryShape{
    "FloatingGeometry", json::UnknownMembers::refuse, kFloatingGeometryMembers};

void answer_json(InvokeRequest& request, const Result<Json>& result) {
  if (!result)
    request.resolver.reject(result.message());
  else
    request.resolver.resolve(*result);
}

}  // namespace

Result<FloatingGeometry> read_floating_geometry(const json::Value& value) {
  return json::read_record(value, kFloatingGeometryShape);
}

Result<Json> read_float_click_settings(platform::App& app, platform::Window& window, double vw, double vh) {
  if (window.label() != kFloatingWindowLabel) return fail("仅浮球可读取点击设置");
  auto size = window.inner_size();
  if (!size) return fail("无法读取浮球内容区");
  auto system = app.double_click_settings();
  if (!system || system->width == 0 || system->height == 0 || system->interval_ms < 1 ||
      system->interval_ms > 5000) {
    return fail("系统双击设置无效");
  }
  if (!std::isfinite(vw) || !std::isfinite(vh) || !(vw > 0) || !(vh > 0)) return fail("浮球视口无效");
  const double sx = size->width / vw, sy = size->height / vh;
  if (!(sx >= 0.1 && sx <= 16) || !(sy >= 0.1 && sy <= 16)) return fail("浮球视口无效");
  FloatClickSettings settings{system->interval_ms, system->width / sx, system->height / sy};
  return json_answer(encode_float_click_settings(settings));
}

void arm_float_geometry(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto window, args.window());
  LARKWELL_ARG(FloatingGeometry geometry, args.required("geometry", read_floating_geometry));
  answer_status(request, store_float_geometry(*request.app, *window, geometry));
}

void arm_float_pointer(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto window, args.window());
  LARKWELL_ARG(bool active, args.boolean("active"));
  answer_status(request, set_float_pointer_state(*request.app, *window, active));
}

void arm_float_set_expanded(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto window, args.window());
  LARKWELL_ARG(bool expanded, args.boolean("expanded"));
  LARKWELL_ARG(std::optional<bool> focus, args.optional("focus", json::read_bool));
  LARKWELL_ARG(std::optional<bool> editing, args.optional("taskEditActive", json::read_bool));
  answer_status(request, set_float_expanded(*request.app, *window, expanded, focus, editing));
}

void arm_float_diag(InvokeRequest& request) {
  answer_json(request, build_float_diagnostic_report(*request.app));
}

void arm_float_inner_edges(InvokeRequest& request) {
  LARKWELL_ARG(auto window, ArgReader(request).window());
  auto edges = find_float_inner_edges(*request.app, *window);
  request.resolver.resolve(float_inner_edges_json(edges ? *edges : FloatInnerEdges{}));
}

void arm_float_handoff(InvokeRequest& request) {
  LARKWELL_ARG(auto window, ArgReader(request).window());
  answer_json(request, hand_off_float_window(*request.app, *window));
}

void arm_float_position_get(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(double width, args.required("viewportWidth", json::read_f64));
  LARKWELL_ARG(double height, args.required("viewportHeight", json::read_f64));
  answer_json(request, read_float_position(*request.app, width, height));
}

void arm_float_click_settings(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto window, args.window());
  LARKWELL_ARG(double width, args.required("viewportWidth", json::read_f64));
  LARKWELL_ARG(double height, args.required("viewportHeight", json::read_f64));
  answer_json(request, read_float_click_settings(*request.app, *window, width, height));
}

void arm_float_toggle_main(InvokeRequest& request) {
  answer_status(request, toggle_main_from_float(*request.app));
}

void arm_open_main(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::optional<std::string> task_id, args.optional_text("taskId"));
  LARKWELL_ARG(std::optional<bool> settings, args.optional("settings", json::read_bool));
  LARKWELL_ARG(std::optional<std::string> intent, args.optional_text("intent"));
  answer_status(request, open_main_with_task_action(*request.app, task_id, settings.value_or(false), intent));
}

void arm_float_menu(InvokeRequest& request) {
  LARKWELL_ARG(bool pomodoro, ArgReader(request).boolean("pomodoroActive"));
  answer_status(request, open_float_context_menu(*request.app, pomodoro));
}

void arm_menu_snapshot(InvokeRequest& request) {
  answer_json(request, read_context_menu_snapshot(*request.app));
}

void arm_menu_present(InvokeRequest& request) {
  LARKWELL_ARG(std::uint64_t id, ArgReader(request).required("id", json::read_u64));
  answer_status(request, present_context_menu(*request.app, id));
}

void arm_menu_action(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  LARKWELL_ARG(std::string action, args.text("action"));
  answer_status(request, handle_menu_action(*request.app, id, action));
}

void arm_set_window_flags(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(bool pinned, args.boolean("pinned"));
  LARKWELL_ARG(bool topmost, args.boolean("topmost"));
  set_main_window_flags(*request.app, pinned, topmost);
  apply_main_window_flags(*request.app);
  request.resolver.resolve(nullptr);
}

void arm_refresh_window_transparency(InvokeRequest& request) {
  LARKWELL_ARG(std::uint8_t opacity, ArgReader(request).required("opacity", json::read_u8));
  set_panel_opacity(*request.app, opacity);
  request.resolver.resolve(nullptr);
}

}  // namespace larkwell
