#include "platform/headless/headless_app.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <future>
#include <set>

#include <httplib.h>

#include "base/base64.h"
#include "platform/clipboard_targets.h"
#include "platform/framework_ops.h"
#include "platform/grants.h"
#include "platform/paths.h"
#include "platform/xdg_services.h"

namespace larkwell::platform {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCookieName = "larkwell-token";
constexpr const char* kHostMarker = "<meta name=\"larkwell-host\" content=\"headless\">";

Result<std::string> new_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail_errno("cannot draw random bytes", errno);
    got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string cookie_value(const std::string& header, const std::string& name) {
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    std::size_t start = part.find_first_not_of(' ');
    if (start != std::string::npos) part = part.substr(start);
    if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=') {
      return part.substr(name.size() + 1);
    }
    pos = end + 1;
  }
  return {};
}

std::string json_text(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

void send_json_text(httplib::Response& res, int status, std::string text) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  // Moved in rather than copied: a task list runs to megabytes.
  res.body = std::move(text);
  // With the charset named the HTTP library leaves the body as it is: it would otherwise Brotli
  // a task list of megabytes at its slowest setting for a page on the same machine.
  res.set_header("Content-Type", "application/json; charset=utf-8");
}

void send_json(httplib::Response& res, int status, const Json& body) { send_json_text(res, status, json_text(body)); }

void send_error(httplib::Response& res, int status, const std::string& text) { send_json(res, status, Json(text)); }

std::string sse_frame(std::string_view event, const Json& payload) {
  return "event: " + std::string(event) + "\ndata: " + payload.dump(-1, ' ', false, Json::error_handler_t::replace) +
         "\n\n";
}

Status check_event_name(std::string_view event) {
  if (event.empty() || event.find_first_of("\r\n") != std::string_view::npos) return fail("invalid event name");
  return {};
}

std::vector<Monitor> default_monitors() {
  Monitor m;
  m.name = "headless-0";
  m.area = {{0, 0}, {1920, 1080}};
  m.work_area = {{0, 0}, {1920, 1040}};
  m.scale_factor = 1.0;
  return {m};
}

std::uint32_t logical_length(double v) {
  if (!(v > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(std::round(v), 1e9));
}

// Once-only HTTP answer shared by a request's resolver and the host's own answers.
struct HttpReply {
  std::atomic<bool> set{false};
  std::promise<std::pair<int, std::string>> promise;
  bool reply(int status, const Json& body) { return reply_text(status, json_text(body)); }
  bool reply_text(int status, std::string text) {
    if (set.exchange(true)) return false;
    promise.set_value({status, std::move(text)});
    return true;
  }
};

}  // namespace

struct HeadlessApp::EventStream {
  explicit EventStream(std::string l) : label(std::move(l)) {}
  const std::string label;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> frames;
  bool closed = false;
};

HeadlessApp::HeadlessApp(AppSpec spec, Services services, HeadlessOptions options, RecordingDialogs* dialogs,
                         RecordedTray* tray, RecordingNotifications* notifications, InMemoryHotKeys* hot_keys,
                         RecordingOpener* opener)
    : App(std::move(spec), std::move(services)),
      options_(std::move(options)),
      monitors_(options_.monitors.empty() ? default_monitors() : options_.monitors),
      window_thread_(std::this_thread::get_id()),
      dialogs_(dialogs),
      tray_(tray),
      notifications_(notifications),
      hot_keys_(hot_keys),
      opener_(opener) {}

Result<std::unique_ptr<HeadlessApp>> HeadlessApp::build(AppSpec spec, HeadlessOptions options) {
  LARKWELL_TRY(std::string token, new_token());

  auto dialogs = std::make_unique<RecordingDialogs>();
  auto tray = std::make_unique<RecordedTray>();
  auto notifications = std::make_unique<RecordingNotifications>();
  auto hot_keys = std::make_unique<InMemoryHotKeys>();
  auto opener = std::make_unique<RecordingOpener>();
  auto clipboard = std::make_unique<InMemoryClipboard>();
  auto* raw_clipboard = clipboard.get();
  auto* raw_dialogs = dialogs.get();
  auto* raw_tray = tray.get();
  auto* raw_notifications = notifications.get();
  auto* raw_hot_keys = hot_keys.get();
  auto* raw_opener = opener.get();

  fs::path program = spec.args.empty() ? fs::path() : fs::path(spec.args.front());
  if (auto own = current_program_path()) program = *own;
  Services services;
  services.dialogs = std::move(dialogs);
  services.tray = std::move(tray);
  services.notifications = std::move(notifications);
  services.hot_keys = std::move(hot_keys);
  services.opener = std::move(opener);
  services.clipboard = std::move(clipboard);
  services.autostart = std::make_unique<XdgAutostart>(spec.context.identifier, spec.autostart, program);

  std::unique_ptr<HeadlessApp> app(new HeadlessApp(std::move(spec), std::move(services), std::move(options),
                                                   raw_dialogs, raw_tray, raw_notifications, raw_hot_keys,
                                                   raw_opener));
  app->token_ = std::move(token);
  app->clipboard_ = raw_clipboard;
  if (app->spec().on_hot_key) {
    HeadlessApp* self = app.get();
    raw_hot_keys->set_handler(
        [self](const std::string& shortcut, ShortcutState state) { self->spec().on_hot_key(*self, shortcut, state); });
  }

  for (const WindowConfig& config : app->context().windows) {
    auto created = app->create_window(config);
    if (!created) {
      app->shut_down();
      return std::move(created).error();
    }
  }
  if (app->spec().setup) {
    Status set_up = app->spec().setup(*app);
    if (!set_up) {
      app->shut_down();
      return std::move(set_up).error();
    }
  }
  if (Status serving = app->start_serving(); !serving) {
    app->shut_down();
    return std::move(serving).error();
  }
  if (app->options_.announce) app->announce();
  return app;
}

HeadlessApp::~HeadlessApp() { shut_down(); }

std::string HeadlessApp::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

Json HeadlessApp::ready_json() const { return {{"host", "headless"}, {"url", url()}, {"token", token_}}; }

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
    s.min_size = PhysicalSize{logical_length(config.min_width.value_or(0)), logical_length(config.min_height.value_or(0))};
  }
  if (config.max_width || config.max_height) {
    s.max_size = PhysicalSize{logical_length(config.max_width.value_or(1e9)),
                              logical_length(config.max_height.value_or(1e9))};
  }
  const Rect& work = monitors_.front().work_area;
  if (config.center) {
    s.position = {static_cast<std::int32_t>(work.position.x + (static_cast<std::int64_t>(work.size.width) - s.size.width) / 2),
                  static_cast<std::int32_t>(work.position.y + (static_cast<std::int64_t>(work.size.height) - s.size.height) / 2)};
  } else if (config.x || config.y) {
    s.position = {static_cast<std::int32_t>(std::lround(config.x.value_or(0))),
                  static_cast<std::int32_t>(std::lround(config.y.value_or(0)))};
  }
  s.visible = config.visible;
  s.focused = config.visible && config.focus && config.focusable;
  s.always_on_top = config.always_on_top;
  s.skip_taskbar = config.skip_taskbar;
  s.decorations = config.decorations;
  s.transparent = config.transparent;
  s.resizable = config.resizable;

  auto w = std::make_shared<HeadlessWindow>(*this, config.label, std::move(s));
  if (!windows_.add(config.label, w)) return fail("a window labelled " + config.label + " already exists");
  if (w->snapshot().focused) focus_moved_to(config.label);
  return std::shared_ptr<Window>(w);
}

Result<std::vector<Monitor>> HeadlessApp::available_monitors() { return monitors_; }

Result<PhysicalPosition> HeadlessApp::cursor_position() { return PhysicalPosition{0, 0}; }

// Window events are queued, never handled inside the call that caused them, as a window system
// reports them: a handler that hides a window does not re-enter itself.
void HeadlessApp::raise(std::shared_ptr<HeadlessWindow> window, WindowEvent event) {
  post([this, window, event]() mutable { dispatch_window_event(*window, event); });
}

void HeadlessApp::request_close(std::shared_ptr<HeadlessWindow> window) {
  post([this, window] {
    WindowEvent event(WindowEventKind::close_requested);
    dispatch_window_event(*window, event);
    if (!event.close_prevented()) (void)window->destroy();
  });
}

void HeadlessApp::forget_window(std::shared_ptr<HeadlessWindow> window) {
  (void)windows_.remove(*window);
  {
    std::lock_guard lock(streams_mutex_);
    for (auto& s : streams_) {
      if (s->label != window->label()) continue;
      std::lock_guard slock(s->mutex);
      s->closed = true;
      s->cv.notify_all();
    }
  }
  raise(window, WindowEvent(WindowEventKind::destroyed));
}

void HeadlessApp::focus_moved_to(const std::string& label) {
  for (auto& w : windows()) {
    if (w->label() != label) static_cast<HeadlessWindow&>(*w).lose_focus();
  }
}

// ---- events

void HeadlessApp::push_event(const std::optional<std::string>& label, const std::string& frame) {
  std::lock_guard lock(streams_mutex_);
  for (auto& s : streams_) {
    if (label && s->label != *label) continue;
    std::lock_guard slock(s->mutex);
    if (s->closed) continue;
    s->frames.push_back(frame);
    s->cv.notify_all();
  }
}

Status HeadlessApp::emit(std::string_view event, const Json& payload) {
  LARKWELL_TRY_STATUS(check_event_name(event));
  push_event(std::nullopt, sse_frame(event, payload));
  return {};
}

Status HeadlessApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  LARKWELL_TRY_STATUS(check_event_name(event));
  push_event(std::string(label), sse_frame(event, payload));
  return {};
}

// ---- window thread

bool HeadlessApp::is_window_thread() const { return std::this_thread::get_id() == window_thread_; }

bool HeadlessApp::post(std::function<void()> task) {
  {
    std::lock_guard lock(loop_mutex_);
    if (loop_ended_) return false;
    loop_tasks_.push_back(std::move(task));
  }
  loop_cv_.notify_one();
  return true;
}

void HeadlessApp::request_exit(int code) {
  post([this, code] {
    RunEvent asked(RunEventKind::exit_requested, code);
    dispatch_run_event(asked);
    if (asked.exit_prevented()) return;
    RunEvent last(RunEventKind::exit, code);
    dispatch_run_event(last);
    std::lock_guard lock(loop_mutex_);
    exit_code_ = code;
    exit_now_ = true;
  });
}

int HeadlessApp::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(loop_mutex_);
      loop_cv_.wait(lock, [this] { return exit_now_ || !loop_tasks_.empty(); });
      if (exit_now_) break;
      task = std::move(loop_tasks_.front());
      loop_tasks_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "window thread task failed: %s\n", e.what());
    }
  }
  shut_down();
  return exit_code_;
}

bool HeadlessApp::settle() {
  // Done when the window thread finds nothing more queued behind this check; bounded, since other
  // threads may keep posting.
  for (int pass = 0; pass < 1000; ++pass) {
    auto idle = run_on_window_thread([this] {
      std::lock_guard lock(loop_mutex_);
      return loop_tasks_.empty();
    });
    if (!idle) return false;
    if (*idle) break;
  }
  return true;
}

// ---- serving

Status HeadlessApp::start_serving() {
  server_ = std::make_unique<httplib::Server>();
  // Each event stream holds a worker for as long as its page lives.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Address reuse for a quick restart on the same port, but never a port shared with another
  // listener (the library's default would allow SO_REUSEPORT).
  server_->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A reply goes out as its head and then its body: without this the body of a small reply on a
  // kept connection waits for the peer's delayed acknowledgement of the head.
  server_->set_tcp_nodelay(true);
  install_routes();
  int port = 0;
  if (options_.port == 0) {
    port = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", options_.port)) {
    port = options_.port;
  }
  if (port <= 0) return fail("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
  port_ = static_cast<std::uint16_t>(port);
  server_thread_ = std::thread([this] { server_->listen_after_bind(); });
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(1ms);
  if (!server_->is_running()) return fail("the headless host did not start serving");
  return {};
}

void HeadlessApp::announce() {
  const std::string line = ready_line();
  if (auto runtime = private_runtime_dir(context().identifier)) {
    const fs::path file = *runtime / "headless-host.json";
    const fs::path tmp = file.string() + ".tmp";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
              ::write(fd, "\n", 1) == 1 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (ok && ::rename(tmp.c_str(), file.c_str()) == 0) {
      ready_file_ = file;
    } else {
      ::unlink(tmp.c_str());
      std::fprintf(stderr, "cannot write %s: %s\n", file.c_str(), std::strerror(errno));
    }
  } else {
    std::fprintf(stderr, "no runtime folder for headless-host.json: %s\n", runtime.message().c_str());
  }
  std::fprintf(options_.ready_stream, "%s\n", line.c_str());
  std::fflush(options_.ready_stream);
}

void HeadlessApp::install_routes() {
  httplib::Server& s = *server_;

  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin()) {
      send_error(res, 403, "requests from another origin are refused");
      return R::Handled;
    }
    const std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("Bearer ", 0) == 0 && same_secret(auth.substr(7), token_)) return R::Unhandled;
    if (same_secret(cookie_value(req.get_header_value("Cookie"), kCookieName), token_)) return R::Unhandled;
    if (req.method == "GET" && req.has_param("token") && same_secret(req.get_param_value("token"), token_)) {
      // Keep the token out of the page's address: set the cookie and load the page without it.
      httplib::Params rest;
      for (const auto& [k, v] : req.params) {
        if (k != "token") rest.emplace(k, v);
      }
      std::string target = req.path;
      if (!rest.empty()) target += "?" + httplib::detail::params_to_query_str(rest);
      res.set_header("Set-Cookie", std::string(kCookieName) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_header("Cache-Control", "no-store");
      res.set_redirect(target, 303);
      return R::Handled;
    }
    send_error(res, 401, "a valid token is required");
    return R::Handled;
  });

  s.Post(R"(/ipc/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    InvokeRequest request;
    request.command = req.matches[1];
    request.window = req.get_header_value("X-Larkwell-Window");
    if (request.window.empty()) request.window = "main";
    request.app = this;
    if (req.get_header_value("Content-Type").rfind("application/octet-stream", 0) == 0) {
      request.bytes = req.body;
      request.args = nullptr;
    } else if (!req.body.empty()) {
      try {
        request.args = Args::parse(req.body);
      } catch (const Args::exception& e) {
        send_error(res, 400, std::string("invalid JSON body: ") + e.what());
        return;
      }
    }

    auto reply = std::make_shared<HttpReply>();
    auto answer = reply->promise.get_future();
    const std::string command = request.command;
    request.resolver = Resolver([reply, command](InvokeAnswer a) {
      switch (a.kind) {
        case InvokeAnswer::Kind::ok:
          if (a.text) reply->reply_text(200, std::move(*a.text));
          else reply->reply(200, a.value);
          break;
        case InvokeAnswer::Kind::error: reply->reply(422, a.value); break;
        case InvokeAnswer::Kind::dropped:
          reply->reply(500, Json("command " + command + " was dropped without an answer"));
          break;
      }
    });

    delivery_.spawn([this, request = std::move(request), reply]() mutable {
      if (is_framework_command(request.command)) {
        FrameworkAnswer a = run_framework_operation(*this, request.window, request.command, request.args);
        static constexpr int kStatus[] = {200, 422, 403, 404};
        reply->reply(kStatus[static_cast<int>(a.kind)], a.value);
        return;
      }
      bool taken = spec().invoke && spec().invoke(request);
      if (!taken) reply->reply(404, Json(command_not_found_message(request.command)));
    });
    auto [status, text] = answer.get();
    send_json_text(res, status, std::move(text));
  });

  s.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    std::string label = req.get_param_value("window");
    if (label.empty()) label = "main";
    if (!grants_allow(context().grants, label, "event.listen")) {
      send_error(res, 403, "event.listen not allowed for window " + label);
      return;
    }
    auto stream = std::make_shared<EventStream>(label);
    stream->frames.push_back(": connected\n\n");
    {
      std::lock_guard lock(streams_mutex_);
      if (shut_down_) stream->closed = true;
      streams_.push_back(stream);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](std::size_t, httplib::DataSink& sink) {
          std::unique_lock lock(stream->mutex);
          stream->cv.wait_for(lock, 15s, [&] { return stream->closed || !stream->frames.empty(); });
          if (stream->closed) {
            lock.unlock();
            sink.done();
            return true;
          }
          std::deque<std::string> frames;
          frames.swap(stream->frames);
          lock.unlock();
          if (frames.empty()) frames.push_back(": keep-alive\n\n");
          for (const auto& f : frames) {
            if (!sink.write(f.data(), f.size())) return false;
          }
          return true;
        },
        [this, stream](bool) {
          std::lock_guard lock(streams_mutex_);
          std::erase(streams_, stream);
        });
  });

  // ---- simulation

  s.Get("/host/windows", [this](const httplib::Request&, httplib::Response& res) {
    Json list = Json::array();
    for (auto& w : windows()) list.push_back(static_cast<HeadlessWindow&>(*w).snapshot_json());
    send_json(res, 200, list);
  });

  auto body_of = [](const httplib::Request& req, httplib::Response& res) -> std::optional<Json> {
    try {
      Json j = Json::parse(req.body);
      if (j.is_object()) return j;
    } catch (const Json::exception&) {
    }
    send_error(res, 400, "the body must be a JSON object");
    return std::nullopt;
  };
  auto window_of = [this](const Json& body, httplib::Response& res) -> std::shared_ptr<Window> {
    auto w = body.contains("window") && body["window"].is_string() ? window(body["window"].get<std::string>()) : nullptr;
    if (!w) send_error(res, 404, "no such window");
    return w;
  };

  s.Post("/host/close", [this, body_of, window_of](const httplib::Request& req, httplib::Response& res) {
    auto body = body_of(req, res);
    if (!body) return;
    auto w = window_of(*body, res);
    if (!w) return;
    // The user's close runs through the window thread; answer once it and what it set off have
    // been handled.
    bool ran = run_on_window_thread([w] { (void)w->close(); }) && settle();
    if (!ran) return send_error(res, 503, "the application is ending");
    send_json(res, 200, nullptr);
  });

  s.Post("/host/move", [this, body_of, window_of](const httplib::Request& req, httplib::Response& res) {
    auto body = body_of(req, res);
    if (!body) return;
    auto w = window_of(*body, res);
    if (!w) return;
    if (!(*body)["x"].is_number() || !(*body)["y"].is_number()) return send_error(res, 400, "x and y must be numbers");
    PhysicalPosition p{static_cast<std::int32_t>(std::lround((*body)["x"].get<double>())),
                       static_cast<std::int32_t>(std::lround((*body)["y"].get<double>()))};
    auto moved = run_on_window_thread([w, p] { return w->set_position(p); });
    if (!moved || !settle()) return send_error(res, 503, "the application is ending");
    if (!*moved) return send_error(res, 422, moved->message());
    send_json(res, 200, nullptr);
  });

  s.Get("/host/notifications", [this](const httplib::Request&, httplib::Response& res) {
    Json list = Json::array();
    for (const auto& shown : notifications_->shown()) {
      Json actions = Json::array();
      for (const auto& a : shown.notification.actions) actions.push_back({{"id", a.id}, {"label", a.label}});
      list.push_back({{"id", shown.id},
                      {"title", shown.notification.title},
                      {"body", shown.notification.body},
                      {"actions", actions}});
    }
    send_json(res, 200, list);
  });

  s.Post("/host/notification", [this, body_of](const httplib::Request& req, httplib::Response& res) {
    auto body = body_of(req, res);
    if (!body) return;
    if (!(*body)["id"].is_number_unsigned() || !(*body)["action"].is_string()) {
      return send_error(res, 400, "id must be a notification id and action a text");
    }
    if (!notifications_->press((*body)["id"].get<std::uint32_t>(), (*body)["action"].get<std::string>())) {
      return send_error(res, 404, "no such notification");
    }
    send_json(res, 200, nullptr);
  });

  s.Get("/host/tray", [this](const httplib::Request&, httplib::Response& res) {
    auto icon = tray_->icon();
    if (!icon) return send_json(res, 200, nullptr);
    send_json(res, 200, {{"tooltip", icon->tooltip}, {"icon", {{"width", icon->width}, {"height", icon->height}}}});
  });

  s.Post("/host/tray", [this, body_of](const httplib::Request& req, httplib::Response& res) {
    auto body = body_of(req, res);
    if (!body) return;
    static const std::map<std::string, TrayEventKind> kinds = {
        {"left-down", TrayEventKind::left_down},   {"left-up", TrayEventKind::left_up},
        {"double-click", TrayEventKind::left_double_click}, {"right-down", TrayEventKind::right_down},
        {"right-up", TrayEventKind::right_up},     {"enter", TrayEventKind::enter},
        {"leave", TrayEventKind::leave}};
    auto kind = (*body)["event"].is_string() ? kinds.find((*body)["event"].get<std::string>()) : kinds.end();
    if (kind == kinds.end()) return send_error(res, 400, "unknown tray event");
    TrayEvent event;
    event.kind = kind->second;
    if ((*body)["x"].is_number() && (*body)["y"].is_number()) {
      event.pointer = {static_cast<std::int32_t>(std::lround((*body)["x"].get<double>())),
                       static_cast<std::int32_t>(std::lround((*body)["y"].get<double>()))};
    }
    // Tray events arrive on the window thread, as a desktop tray delivers them.
    std::optional<bool> fired = run_on_window_thread([this, event] { return tray_->fire(event); });
    if (!fired || !settle()) return send_error(res, 503, "the application is ending");
    if (!*fired) return send_error(res, 404, "no tray icon");
    send_json(res, 200, nullptr);
  });

  s.Get("/host/opened", [this](const httplib::Request&, httplib::Response& res) {
    Json list = Json::array();
    for (const auto& o : opener_->opened()) list.push_back({{"kind", o.kind}, {"target", o.target}});
    send_json(res, 200, list);
  });

  s.Put("/host/clipboard", [this, body_of](const httplib::Request& req, httplib::Response& res) {
    auto body = body_of(req, res);
    if (!body) return;
    std::vector<InMemoryClipboard::Target> targets;
    std::set<std::string> failing;
    for (const auto& [key, value] : body->items()) {
      if (key != "text" && key != "files" && key != "png" && key != "bmp" && key != "targets" && key != "failing") {
        return send_error(res, 400, "unknown member " + key);
      }
    }
    if (body->contains("text")) {
      if (!(*body)["text"].is_string()) return send_error(res, 400, "text must be a text");
      targets.push_back({std::string(kTextTarget), (*body)["text"].get<std::string>()});
    }
    if (body->contains("files")) {
      std::vector<fs::path> paths;
      if (!(*body)["files"].is_array()) return send_error(res, 400, "files must be a list of paths");
      for (const Json& path : (*body)["files"]) {
        if (!path.is_string() || !fs::path(path.get<std::string>()).is_absolute()) {
          return send_error(res, 400, "files must be a list of absolute paths");
        }
        paths.emplace_back(path.get<std::string>());
      }
      targets.push_back({std::string(kFileListTarget), make_uri_list(paths)});
    }
    auto base64_target = [&](const std::string& name, const Json& value) {
      std::optional<std::string> bytes = value.is_string() ? decode_base64(value.get<std::string>()) : std::nullopt;
      if (!bytes) return false;
      targets.push_back({name, std::move(*bytes)});
      return true;
    };
    if (body->contains("png") && !base64_target(std::string(kPngTarget), (*body)["png"])) {
      return send_error(res, 400, "png must be Base64");
    }
    if (body->contains("bmp") && !base64_target(std::string(kBmpTarget), (*body)["bmp"])) {
      return send_error(res, 400, "bmp must be Base64");
    }
    if (body->contains("targets")) {
      if (!(*body)["targets"].is_object()) return send_error(res, 400, "targets must map names to Base64");
      for (const auto& [name, value] : (*body)["targets"].items()) {
        if (name.empty() || !base64_target(name, value)) return send_error(res, 400, "targets must map names to Base64");
      }
    }
    if (body->contains("failing")) {
      if (!(*body)["failing"].is_array()) return send_error(res, 400, "failing must be a list of target names");
      for (const Json& name : (*body)["failing"]) {
        if (!name.is_string()) return send_error(res, 400, "failing must be a list of target names");
        failing.insert(name.get<std::string>());
      }
    }
    clipboard_->set(std::move(targets), std::move(failing));
    send_json(res, 200, nullptr);
  });

  // ---- the embedded pages

  s.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    if (!context().assets) return send_error(res, 404, "no embedded files");
    auto served = context().assets->serve(req.path);
    if (!served) return send_error(res, 500, served.message());
    std::string body = std::move(served->body);
    if (served->is_html) {
      res.set_header("Content-Security-Policy", csp_for(context(), origin()));
      std::size_t head = body.find("<head>");
      if (head != std::string::npos) body.insert(head + 6, kHostMarker);
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(body), served->content_type);
  });
}

// ---- ending

void HeadlessApp::shut_down() {
  if (shut_down_) return;
  // Tasks queued for the window thread are dropped: whoever waits on one is told so.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(loop_mutex_);
    loop_ended_ = true;
    dropped.swap(loop_tasks_);
  }
  dropped.clear();

  delivery_.stop();

  {
    std::lock_guard lock(streams_mutex_);
    shut_down_ = true;
    for (auto& st : streams_) {
      std::lock_guard slock(st->mutex);
      st->closed = true;
      st->cv.notify_all();
    }
  }
  if (server_) server_->stop();
  if (server_thread_.joinable()) server_thread_.join();
  stop_background_work();
  if (ready_file_) ::unlink(ready_file_->c_str());
  shut_down_ = true;
}

}  // namespace larkwell::platform
