#include "platform/headless/headless_app.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>

#include <httplib.h>

#include "base/fs.h"
#include "platform/headless/routes.h"
#include "platform/paths.h"
#include "platform/random_hex.h"
#include "platform/xdg_services.h"

namespace larkwell::platform {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<Monitor> default_monitors() {
  Monitor m;
  m.name = "headless-0";
  m.area = {{0, 0}, {1920, 1080}};
  m.work_area = {{0, 0}, {1920, 1040}};
  m.scale_factor = 1.0;
  m.primary = true;
  return {m};
}

std::uint32_t logical_length(double v) {
  if (!(v > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(std::round(v), 1e9));
}

}  // namespace

HeadlessApp::HeadlessApp(AppSpec spec, Services services, HeadlessOptions options,
                         RecordingServices recording)
    : HostCore(std::move(spec), std::move(services)),
      options_(std::move(options)),
      monitors_(options_.monitors.empty() ? default_monitors() : options_.monitors),
      recording_(recording) {}

Result<std::unique_ptr<HeadlessApp>> HeadlessApp::build(AppSpec spec, HeadlessOptions options) {
  LARKWELL_TRY(std::string token, random_hex(32));

  Services services;
  RecordingServices recording;
  auto keep = [](auto& slot, auto service) {
    auto* raw = service.get();
    slot = std::move(service);
    return raw;
  };
  recording.dialogs = keep(services.dialogs, std::make_unique<RecordingDialogs>());
  recording.tray = keep(services.tray, std::make_unique<RecordedTray>());
  recording.notifications = keep(services.notifications, std::make_unique<RecordingNotifications>());
  recording.hot_keys = keep(services.hot_keys, std::make_unique<InMemoryHotKeys>());
  recording.opener = keep(services.opener, std::make_unique<RecordingOpener>());
  recording.clipboard = keep(services.clipboard, std::make_unique<InMemoryClipboard>());
  recording.desktop_input = keep(services.desktop_input, std::make_unique<SimulatedDesktopInput>());
  // The program in front copies onto the simulated clipboard as its owner.
  recording.desktop_input->on_copy(
      [clipboard = recording.clipboard](const ForegroundWindow& window, const std::string& text) {
        clipboard->set({{std::string(kTextTarget), text}}, {}, window.pid);
      });
  services.autostart =
      std::make_unique<XdgAutostart>(spec.context.identifier, spec.autostart, program_file(spec));

  std::unique_ptr<HeadlessApp> app(
      new HeadlessApp(std::move(spec), std::move(services), std::move(options), recording));
  app->token_ = std::move(token);
  Status built = app->create_windows_and_set_up();
  if (built) built = app->start_serving();
  if (!built) {
    app->shut_down();
    return std::move(built).error();
  }
  if (app->options_.announce) app->announce();
  return app;
}

HeadlessApp::~HeadlessApp() { shut_down(); }

std::string HeadlessApp::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string HeadlessApp::ready_line() const {
  nlohmann::ordered_json line;
  line["host"] = "headless";
  line["url"] = url();
  line["token"] = token_;
  return line.dump();
}

// ---- windows

std::shared_ptr<Window> HeadlessApp::window(std::string_view label) { return windows_.find(label); }

std::vector<std::shared_ptr<Window>> HeadlessApp::windows() { return windows_.all<Window>(); }

Result<std::shared_ptr<Window>> HeadlessApp::create_window(const WindowConfig& config) {
  if (config.label.empty()) return fail("a window needs a label");
  HeadlessWindowState s;
  s.url = config.url;
  s.title = config.title;
  s.size = {logical_length(config.width), logical_length(config.height)};
  if (config.min_width || config.min_height) {
    s.min_size = PhysicalSize{logical_length(config.min_width.value_or(0)),
                              logical_length(config.min_height.value_or(0))};
  }
  if (config.max_width || config.max_height) {
    s.max_size = PhysicalSize{logical_length(config.max_width.value_or(1e9)),
                              logical_length(config.max_height.value_or(1e9))};
  }
  const Rect work = monitors().front().work_area;
  if (config.center) {
    s.position = {static_cast<std::int32_t>(work.position.x +
                                            (static_cast<std::int64_t>(work.size.width) - s.size.width) / 2),
                  static_cast<std::int32_t>(
                      work.position.y + (static_cast<std::int64_t>(work.size.height) - s.size.height) / 2)};
  } else if (config.x || config.y) {
    s.position = {static_cast<std::int32_t>(std::lround(config.x.value_or(0))),
                  static_cast<std::int32_t>(std::lround(config.y.value_or(0)))};
  }
  s.visible = config.visible;
  s.focused = config.visible && config.focus && config.focusable;
  s.always_on_top = config.always_on_top;
  s.focusable = config.focusable;
  s.skip_taskbar = config.skip_taskbar;
  s.decorations = config.decorations;
  s.transparent = config.transparent;
  s.resizable = config.resizable;

  auto w = std::make_shared<HeadlessWindow>(*this, config.label, std::move(s));
  if (!windows_.add(config.label, w)) return fail("a window labelled " + config.label + " already exists");
  if (w->snapshot().focused) focus_moved_to(config.label);
  return std::shared_ptr<Window>(w);
}

Result<std::vector<Monitor>> HeadlessApp::available_monitors() { return monitors(); }

std::vector<Monitor> HeadlessApp::monitors() const {
  std::lock_guard lock(desktop_mutex_);
  return monitors_;
}

Result<PhysicalPosition> HeadlessApp::cursor_position() {
  std::lock_guard lock(desktop_mutex_);
  return pointer_;
}

Result<bool> HeadlessApp::primary_button_down() {
  std::lock_guard lock(desktop_mutex_);
  return primary_down_;
}

Result<bool> HeadlessApp::control_key_down() {
  std::lock_guard lock(desktop_mutex_);
  return control_down_;
}

Result<DoubleClickSettings> HeadlessApp::double_click_settings() { return DoubleClickSettings{500, 4, 4}; }

void HeadlessApp::set_monitors(std::vector<Monitor> monitors) {
  if (monitors.empty()) monitors = default_monitors();
  std::vector<std::pair<std::shared_ptr<HeadlessWindow>, double>> before;
  for (auto& w : windows_.all<HeadlessWindow>()) {
    auto scale = w->scale_factor();
    before.emplace_back(w, scale ? *scale : 1.0);
  }
  {
    std::lock_guard lock(desktop_mutex_);
    monitors_ = std::move(monitors);
  }
  for (auto& [w, scale] : before) {
    auto now = w->scale_factor();
    if (now && *now != scale) raise(w, WindowEvent(WindowEventKind::scale_factor_changed));
  }
}

void HeadlessApp::set_pointer(PhysicalPosition position, bool primary_down, bool control_down) {
  {
    std::lock_guard lock(desktop_mutex_);
    pointer_ = position;
    primary_down_ = primary_down;
    control_down_ = control_down;
  }
  recording_.desktop_input->move_pointer();
}

// Window events are queued, never handled inside the call that caused them, as a window system
// reports them: a handler that hides a window does not re-enter itself.
void HeadlessApp::raise(std::shared_ptr<HeadlessWindow> window, WindowEvent event) {
  post([this, window = std::move(window), event]() mutable { dispatch_window_event(*window, event); });
}

void HeadlessApp::request_close(std::shared_ptr<HeadlessWindow> window) {
  post([this, window = std::move(window)] {
    WindowEvent event(WindowEventKind::close_requested);
    dispatch_window_event(*window, event);
    if (!event.close_prevented()) (void)window->destroy();
  });
}

void HeadlessApp::forget_window(std::shared_ptr<HeadlessWindow> window) {
  (void)windows_.remove(*window);
  streams_.close_window(window->label());
  raise(std::move(window), WindowEvent(WindowEventKind::destroyed));
}

void HeadlessApp::focus_moved_to(const std::string& label) {
  for (auto& w : windows()) {
    if (w->label() != label) static_cast<HeadlessWindow&>(*w).lose_focus();
  }
}

// ---- events

void HeadlessApp::deliver_event(const std::string* label, std::string_view event, const Json& payload) {
  streams_.push(label, [&] { return sse_frame(event, json_text(payload)); });
}

// ---- the loop: the window thread's queue itself

int HeadlessApp::run() {
  while (wait_for_posted_tasks()) run_posted_tasks();
  shut_down();
  return exit_code();
}

bool HeadlessApp::settle() {
  // Done when the window thread finds nothing more queued behind this check; bounded, since other
  // threads may keep posting.
  for (int pass = 0; pass < 1000; ++pass) {
    auto idle = run_on_window_thread([this] { return posted_tasks_empty(); });
    if (!idle) return false;
    if (*idle) break;
  }
  return true;
}

// ---- serving

Status HeadlessApp::start_serving() {
  const AppContext& c = context();
  server_ = make_server([&c](std::string_view command) { return body_limit_for(c, command); });
  // Address reuse for a quick restart on the same port, but never a port shared with another
  // listener (the library's default would allow SO_REUSEPORT).
  server_->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A reply goes out as its head and then its body: without this the body of a small reply on a
  // kept connection waits for the peer's delayed acknowledgement of the head.
  server_->set_tcp_nodelay(true);
  // A page's kept connection stays open for as long as it is used (the library would tell it to
  // close after five requests); an idle one still closes after the time a request has.
  server_->set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
  // Each command's body is refused past its own limit as it is read; the library's own check is
  // for the largest of them.
  std::size_t largest = c.max_command_bytes;
  for (const auto& [command, limit] : c.command_body_limits) largest = std::max(largest, limit.bytes);
  server_->set_payload_max_length(largest);
  server_->set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        using R = httplib::Server::HandlerResponse;
        if (!res.body.empty()) return R::Unhandled;
        if (auto refusal = refused_body_text()) {
          send_error(res, 413, *refusal);
          return R::Handled;
        }
        if (auto malformed = malformed_body_text()) {
          send_error(res, 400, *malformed);
          return R::Handled;
        }
        return R::Unhandled;
      }));
  Routes routes{*server_, *this};
  install_auth(routes);
  install_ipc(routes);
  install_events(routes);
  install_simulation(routes);
  install_serving(routes);
  int port = 0;
  if (options_.port == 0) {
    port = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", options_.port)) {
    port = options_.port;
  }
  if (port <= 0) return fail("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
  port_ = static_cast<std::uint16_t>(port);
  widen_backlog(*server_);
  // Connections wait in the listening queue until the loop takes them.
  server_thread_ = std::thread([this] { accept_until_stopped(*server_); });
  return {};
}

void HeadlessApp::announce() {
  const std::string line = ready_line();
  if (auto runtime = private_runtime_dir(context().identifier)) {
    const fs::path file = *runtime / "headless-host.json";
    if (Status written = replace_file_durably(file, line + "\n", 0600)) {
      ready_file_ = file;
    } else {
      std::fprintf(stderr, "cannot write %s: %s\n", file.c_str(), written.message().c_str());
    }
  } else {
    std::fprintf(stderr, "no runtime folder for headless-host.json: %s\n", runtime.message().c_str());
  }
  std::fprintf(options_.ready_stream, "%s\n", line.c_str());
  std::fflush(options_.ready_stream);
}

// ---- ending

void HeadlessApp::shut_down() {
  if (shut_down_) return;
  shut_down_ = true;
  // Tasks queued for the window thread are dropped (whoever waits on one is told so), and no
  // command is routed any more.
  end_core();
  streams_.close_all();
  if (server_) {
    stop_accepting(*server_);
    end_connections(*server_);
  }
  if (server_thread_.joinable()) server_thread_.join();
  stop_background_work();
  if (ready_file_) ::unlink(ready_file_->c_str());
}

}  // namespace larkwell::platform
