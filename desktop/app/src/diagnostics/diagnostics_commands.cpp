#include "diagnostics/diagnostics_commands.h"

#include <ctime>
#include <fstream>

#include "kit/app_context.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "records/diagnostics_json.h"
#include "store/preference_records.h"
#include "store/settings_rows.h"

namespace larkwell {
namespace {

using namespace diagnostics;

constexpr std::string_view kFieldInvalid = "诊断字段无效";
constexpr std::string_view kRecordIncomplete = "诊断记录未完成";
constexpr std::string_view kSnapshotIncomplete = "诊断快照未完成";
constexpr std::string_view kChoiceIncomplete = "诊断保存位置选择未完成";
constexpr std::string_view kNotLocalFile = "请选择本机文件位置";
constexpr std::string_view kExportNotSaved = "诊断文件保存失败";
constexpr std::string_view kExportIncomplete = "诊断导出未完成";
constexpr std::chrono::seconds kWriteDelay{2};

template <class E, std::size_t N>
std::optional<E> enum_of(const std::string& text, const std::string_view (&texts)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <class T>
std::optional<T> answered(Result<T> result) {
  return result.ok() ? std::optional<T>(std::move(result).value()) : std::nullopt;
}

}  // namespace

std::shared_ptr<DiagnosticsState> new_diagnostics_state(platform::App& app) {
  return std::make_shared<DiagnosticsState>([&app](std::function<void()> write) {
    // The timers hand the write to the pool, so no pool thread sleeps through the delay.
    app.timers().after(kWriteDelay, [&app, write = std::move(write)] { (void)app.spawn_blocking(write); });
  });
}

void attach_diagnostics_file(platform::App& app) {
  std::shared_ptr<DiagnosticsState> state = app.try_state<DiagnosticsState>();
  if (!state) return;
  Result<std::filesystem::path> folder = app.app_data_dir();
  state->attach_file(
      folder.ok() ? std::optional<std::filesystem::path>(*folder / kDiagnosticsFolder / kDiagnosticsFileName)
                  : std::nullopt);
  std::optional<std::string> engine = app.web_engine_version();
  (void)app.spawn_blocking(
      [state, engine] { state->record(EnvironmentDetail{collect_environment(engine)}); });
}

RuntimeSnapshot snapshot_runtime(platform::App& app) {
  RuntimeSnapshot snapshot;
  {
    // The store lock is let go before any window is asked.
    auto read = peek_storage(app, [](OpenStorage& open) -> std::optional<RuntimeSettings> {
      Result<AppSettings> settings = load_app_settings(open.connection);
      if (!settings.ok()) return std::nullopt;
      RuntimeSettings out;
      out.floating_ball_enabled = settings->floating_ball_enabled;
      out.floating_ball_skin =
          enum_of<FloatingBallSkin>(settings->floating_ball_skin, floating_ball_skin_texts);
      out.floating_ball_edge_hide = settings->floating_ball_edge_hide;
      out.floating_ball_talk = settings->floating_ball_talk;
      out.floating_ball_open_on =
          enum_of<FloatingBallOpenOn>(settings->floating_ball_open_on, floating_ball_open_on_texts);
      out.sync_enabled = settings->sync_enabled;
      out.window_level = enum_of<WindowLevel>(settings->window_level, window_level_texts);
      out.pinned_to_desktop = settings->pinned_to_desktop;
      if (Result<SmartArrangePreferences> arrange = load_smart_arrange_preferences(open.connection);
          arrange.ok()) {
        out.smart_arrange_enabled = arrange->enabled;
        out.smart_arrange_source = arrange->source;
      }
      return out;
    });
    if (read) snapshot.settings = *read;
  }
  if (std::shared_ptr<platform::Window> main = app.window(kMainWindowLabel)) {
    snapshot.main = MainSnapshot{answered(main->is_visible()), answered(main->is_minimized()),
                                 answered(main->is_focused()), answered(main->is_maximized())};
  }
  if (std::shared_ptr<platform::Window> ball = app.window(kFloatingWindowLabel)) {
    snapshot.floating = FloatingVisibility{answered(ball->is_visible())};
  }
  return snapshot;
}

void record_floating_snapshot(platform::App& app, FloatingReportReason reason,
                              const FloatingDiagnosticSnapshot& snapshot) {
  std::shared_ptr<DiagnosticsState> state = app.try_state<DiagnosticsState>();
  if (!state || !state->take_floating_turn(reason)) return;
  (void)app.spawn_blocking([state, reason, snapshot] { state->record(FloatingDetail{reason, snapshot}); });
}

std::string diagnostics_export_file_name() {
  const std::time_t now = std::chrono::system_clock::to_time_t(wall_now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string("Larkwell-诊断-") + stamp + ".json";
}

void take_ball_snapshots_from(platform::App& app, BallSnapshotReader read) {
  app.manage(std::make_shared<BallSnapshotSource>(BallSnapshotSource{std::move(read)}));
}

std::optional<FloatingDiagnosticSnapshot> read_ball_snapshot(platform::App& app) {
  std::shared_ptr<BallSnapshotSource> source = app.try_state<BallSnapshotSource>();
  if (!source || !source->read) return std::nullopt;
  return source->read(app);
}

void larkwell_diagnostics_record_client(platform::InvokeRequest& request) {
  LARKWELL_ARG(ClientDiagnosticInput input,
               ArgReader(request).required("input", read_client_diagnostic_input));
  std::optional<FloatingDiagnosticSnapshot> ball;
  if (input.reason == ClientDiagnosticReason::floating_sync_error) ball = read_ball_snapshot(*request.app);
  if (!diagnostic_record_valid(Record{0, ClientDetail{input}})) {
    return (void)request.resolver.reject(std::string(kFieldInvalid));
  }
  run_command_job(request, [input, ball](platform::InvokeRequest& r) {
    try {
      if (std::shared_ptr<DiagnosticsState> state = r.app->try_state<DiagnosticsState>()) {
        state->record(ClientDetail{input});
        if (ball) state->record(FloatingDetail{FloatingReportReason::geometry_failed, *ball});
      }
    } catch (...) {
      return (void)r.resolver.reject(std::string(kRecordIncomplete));
    }
    r.resolver.resolve(nullptr);
  });
}

void larkwell_diagnostics_export(platform::InvokeRequest& request) {
  std::optional<FloatingDiagnosticSnapshot> ball = read_ball_snapshot(*request.app);
  run_command_job(request, [ball](platform::InvokeRequest& r) {
    // Three jobs, each answered with its own text when it does not run to its end: the ball's
    // record, the user's choice of a place, and the report written there.
    std::shared_ptr<DiagnosticsState> state = r.app->try_state<DiagnosticsState>();
    try {
      if (state && ball) state->record(FloatingDetail{FloatingReportReason::export_, *ball});
    } catch (...) {
      return (void)r.resolver.reject(std::string(kSnapshotIncomplete));
    }
    std::optional<std::filesystem::path> target;
    try {
      platform::FileDialogOptions options;
      options.title = std::string(kDiagnosticsExportTitle);
      options.filters = {platform::FileFilter{"诊断信息", {"json"}}};
      options.file_name = diagnostics_export_file_name();
      target = r.app->dialogs().save_file(options);
    } catch (...) {
      return (void)r.resolver.reject(std::string(kChoiceIncomplete));
    }
    if (!target) return (void)r.resolver.resolve(nullptr);
    if (!target->is_absolute()) return (void)r.resolver.reject(std::string(kNotLocalFile));
    Status saved = [&]() -> Status {
      try {
        if (!state) return fail("诊断状态不可用");
        LARKWELL_TRY(std::string report, state->build_export_report());
        std::ofstream out(*target, std::ios::binary | std::ios::trunc);
        out.write(report.data(), static_cast<std::streamsize>(report.size()));
        out.close();
        if (!out) return fail(std::string(kExportNotSaved));
        return {};
      } catch (...) {
        return fail(std::string(kExportIncomplete));
      }
    }();
    if (!saved) return (void)r.resolver.reject(saved.message());
    platform::Json answer = platform::Json::object();
    answer["message"] = std::string(kDiagnosticsExportSaved);
    r.resolver.resolve(std::move(answer));
  });
}

}  // namespace larkwell
