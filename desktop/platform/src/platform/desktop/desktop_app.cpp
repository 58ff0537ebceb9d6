#include "platform/desktop/desktop_app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/x11_headers.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "json/command_args.h"
#include "platform/desktop/monitors.h"
#include "platform/grants.h"
#include "platform/linux/clipboard.h"
#include "platform/linux/desktop_input.h"
#include "platform/linux/dialogs.h"
#include "platform/linux/hot_keys.h"
#include "platform/linux/notifications.h"
#include "platform/linux/tray.h"
#include "platform/paths.h"
#include "platform/random_hex.h"
#include "platform/xdg_services.h"

namespace larkwell::platform::desktop {
namespace fs = std::filesystem;

namespace {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Answers from this size on are fetched by the page rather than handed over as a script value.
constexpr std::size_t kParkedAnswerBytes = 256 * 1024;
constexpr std::size_t kMostParkedAnswers = 16;
constexpr std::string_view kParkedAnswerPath = "/.answers/";
// How often WebKit measures a web process's memory (its own default is 30 s).
constexpr double kMemoryPollSeconds = 300;

// One page's pending answer. WebKit's reply object and the page's script context live on the
// window thread: both are released there as the answer is handed over, and left alone when the
// loop has already ended. The last holder of a pending answer is often the worker thread that
// answered it, once its request goes: a context still held then was never released, and kept
// every script context WebKit made for the pages' messages, with its heap, for good.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  DesktopApp* app = nullptr;

  ~PendingReply() {
    if (app && app->is_window_thread()) {
      if (reply) webkit_script_message_reply_unref(reply);
      if (context) g_object_unref(context);
    }
  }

  void send(const Json& answer) { send_text(json_text(answer)); }

  // The page gets the answer's JSON text and parses it itself: WebKit hands a tree of values over
  // to the web process member by member, which for a list of thousands of tasks took seconds,
  // where the page's own parser reads the same text in tens of milliseconds.
  //
  // A large answer is parked and its reply names where the page fetches it: the text reaches the
  // page as the bytes of a response, freed once they are sent, where a string made in a script
  // context on this side lasts until that context's collector runs, 12 MB of UTF-16 for a list of
  // 10,000 tasks every time the ball reloads it. (A context with a virtual machine of its own,
  // released after each answer, made WebKit's allocator end the program a few answers in.)
  void send_text(std::string answer) {
    if (!reply) return;
    // Without a fresh name the answer goes out as a script value, as a small one does.
    if (answer.size() >= kParkedAnswerBytes && app) {
      if (auto path = app->park_answer(answer)) answer = "@" + *path;
    }
    JSCValue* value = jsc_value_new_string(context, answer.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    reply = nullptr;
    g_object_unref(std::exchange(context, nullptr));
  }
};

// Tray clicks reach the program on the window thread, as window events do; the panel's own thread
// is never kept waiting.
class WindowThreadTray final : public Tray {
 public:
  explicit WindowThreadTray(std::unique_ptr<Tray> inner) : inner_(std::move(inner)) {}
  void attach(App* app) { app_ = app; }

  Status create(TrayConfig config) override {
    if (auto handler = std::move(config.on_event)) {
      App* app = app_;
      config.on_event = [app, handler](const TrayEvent& event) {
        app->post([handler, event] { handler(event); });
      };
    }
    return inner_->create(std::move(config));
  }
  Status set_tooltip(const std::string& tooltip) override { return inner_->set_tooltip(tooltip); }
  Status set_menu(std::vector<TrayMenuItem> menu) override { return inner_->set_menu(std::move(menu)); }
  Status remove() override { return inner_->remove(); }

 private:
  std::unique_ptr<Tray> inner_;
  App* app_ = nullptr;
};

// The answer's text is written on the calling thread; the window thread only hands it over.
void answer_text_on_window_thread(DesktopApp& app, const std::shared_ptr<PendingReply>& pending,
                                  std::string answer) {
  if (app.is_window_thread()) return pending->send_text(std::move(answer));
  app.post([pending, answer = std::move(answer)]() mutable { pending->send_text(std::move(answer)); });
}

void answer_on_window_thread(DesktopApp& app, const std::shared_ptr<PendingReply>& pending,
                             const Json& answer) {
  answer_text_on_window_thread(app, pending, json_text(answer));
}

// The first DRM render node; on a machine without one /dev/null, a device WebKit cannot render
// with either, as Mesa would have told it.
std::string render_node() {
  std::string first;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev/dri", error)) {
    const std::string path = entry.path().string();
    if (entry.path().filename().string().starts_with("renderD") && (first.empty() || path < first))
      first = path;
  }
  return first.empty() ? "/dev/null" : first;
}

}  // namespace

void prepare_desktop_environment() {
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // Without the DMA-BUF renderer no window draws with GL here: the web process renders and hands
  // over bitmaps. Left to themselves GTK (for its GL visuals) and WebKit (for the web process's
  // render device) each open Mesa's driver in this process, which maps LLVM: about 50 MiB
  // resident for nothing. A user who chose the DMA-BUF renderer needs GL here.
  if (!dmabuf_renderer()) {
    ::setenv("GDK_GL", "disable", 0);
    ::setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", render_node().c_str(), 0);
  }
  gdk_set_allowed_backends("x11");
}

bool dmabuf_renderer() {
  const char* disabled = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  return !disabled || std::string_view(disabled) == "0";
}

bool display_available() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  Display* display = XOpenDisplay(name);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

DesktopApp::DesktopApp(AppSpec spec, Services services) : HostCore(std::move(spec), std::move(services)) {}

Result<std::unique_ptr<DesktopApp>> DesktopApp::build(AppSpec spec) {
  prepare_desktop_environment();
  // WM_CLASS of every window: GDK takes it from these when it creates one, and would otherwise
  // name the executable's file.
  const WindowClass window_class = window_class_of(spec.context);
  g_set_prgname(window_class.name.c_str());
  gdk_set_program_class(window_class.class_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the X display");

  const std::string identifier = spec.context.identifier;
  // The GTK services reach GTK through the window thread, once the host exists.
  auto host = std::make_shared<DesktopApp*>(nullptr);
  linux_desktop::GtkThread gtk_thread = [host](const std::function<void()>& fn) {
    return *host && (*host)->run_on_window_thread([&fn] { fn(); });
  };
  Services services;
  services.dialogs = std::make_unique<linux_desktop::GtkDialogs>(gtk_thread);
  auto tray =
      std::make_unique<WindowThreadTray>(std::make_unique<linux_desktop::StatusNotifierTray>(identifier));
  auto* raw_tray = tray.get();
  services.tray = std::move(tray);
  services.notifications = std::make_unique<linux_desktop::DbusNotifications>(spec.context.product_name);
  services.hot_keys = std::make_unique<linux_desktop::X11HotKeys>();
  services.autostart =
      std::make_unique<XdgAutostart>(identifier, spec.autostart, program_file(spec), window_class.class_name);
  services.opener = std::make_unique<XdgOpener>();
  services.clipboard =
      std::make_unique<linux_desktop::GtkSelectionClipboard>(std::chrono::seconds(5), std::move(gtk_thread));
  services.desktop_input = linux_desktop::make_x11_desktop_input();

  std::unique_ptr<DesktopApp> app(new DesktopApp(std::move(spec), std::move(services)));
  raw_tray->attach(app.get());
  *host = app.get();

  // The pages' storage lives in the application data folder, apart from every other program's.
  std::string data_dir, cache_dir;
  if (auto data = app->app_data_dir()) {
    data_dir = (*data / "webview").string();
    cache_dir = (*data / "webview-cache").string();
  }
  WebKitWebsiteDataManager* data_manager =
      data_dir.empty() ? webkit_website_data_manager_new_ephemeral()
                       : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                         "base-cache-directory", cache_dir.c_str(), nullptr);
  // WebKit measures each web process's memory every 30 s by reading the whole of its
  // /proc/self/smaps, tens of milliseconds with the thousands of mappings a web process has: most
  // of what the web process costs at rest once nothing is drawn. The measurement only acts near
  // the process's limit of gigabytes, which a page of ours approaches far slower than that.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
  app->web_context_ =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                      "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data_manager);
  // The web process's extension asks the engine for a full collection when the pages have made
  // garbage worth it (web_process/web_extension.cpp): on its own the engine collects in full only
  // once its heap has doubled. Without the folder the pages' memory follows the engine's collector.
  const std::string extensions = app->spec().web_extensions.string();
  if (!extensions.empty())
    webkit_web_context_set_web_extensions_directory(app->web_context_, extensions.c_str());
  // Every page is the program's own, served from memory, and nothing goes back to a page left:
  // a memory cache of resources and a cache of earlier pages would only hold memory.
  webkit_web_context_set_cache_model(app->web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(app->web_context_, kPageScheme, &DesktopApp::serve_page, app.get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app->web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);

  const Image& icon = app->context().default_window_icon;
  if (icon.width && icon.height && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }

  if (Status built = app->create_windows_and_set_up(); !built) {
    app->shut_down();
    return std::move(built).error();
  }
  return app;
}

DesktopApp::~DesktopApp() { shut_down(); }

std::string DesktopApp::page_url(const std::string& page) const {
  std::string path = page;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return std::string(kPageOrigin) + "/" + path;
}

std::string DesktopApp::content_security_policy() const { return csp_for(context(), kPageOrigin); }

// ---- pages

std::optional<std::string> DesktopApp::park_answer(std::string& text) {
  auto name = random_hex(16);
  if (!name) return std::nullopt;
  std::string path = std::string(kParkedAnswerPath) + *name;
  if (parked_answers_.size() >= kMostParkedAnswers) parked_answers_.pop_front();
  parked_answers_.emplace_back(path, std::move(text));
  return path;
}

std::optional<std::string> DesktopApp::take_parked_answer(std::string_view path) {
  for (auto it = parked_answers_.begin(); it != parked_answers_.end(); ++it) {
    if (it->first != path) continue;
    std::string text = std::move(it->second);
    parked_answers_.erase(it);
    return text;
  }
  return std::nullopt;
}

void DesktopApp::serve_page(WebKitURISchemeRequest* request, void* data) {
  auto* self = static_cast<DesktopApp*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  Result<ServedAsset> served = fail("no embedded files");
  if (path && std::string_view(path).starts_with(kParkedAnswerPath)) {
    if (auto text = self->take_parked_answer(path)) {
      served = ServedAsset{};
      served->body = std::move(*text);
      served->content_type = "application/json; charset=utf-8";
    } else {
      served = fail("no such answer");
    }
  } else if (self->context().assets) {
    served = self->context().assets->serve(path && *path ? path : "/");
  }
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.message().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  if (served->is_html) {
    soup_message_headers_append(headers, "Content-Security-Policy", self->content_security_policy().c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- windows

std::shared_ptr<Window> DesktopApp::window(std::string_view label) { return windows_.find(label); }

std::vector<std::shared_ptr<Window>> DesktopApp::windows() { return windows_.all<Window>(); }

Result<std::shared_ptr<Window>> DesktopApp::create_window(const WindowConfig& config) {
  if (config.label.empty()) return fail("a window needs a label");
  auto created = run_on_window_thread([this, &config]() -> Result<std::shared_ptr<Window>> {
    if (windows_.contains(config.label)) return fail("a window labelled " + config.label + " already exists");
    LARKWELL_TRY(std::shared_ptr<DesktopWindow> w, DesktopWindow::create(*this, config));
    (void)windows_.add(config.label, w);  // on the window thread: nothing took the label meanwhile
    return std::shared_ptr<Window>(w);
  });
  if (!created) return fail("the application is ending");
  return std::move(*created);
}

Result<std::vector<Monitor>> DesktopApp::available_monitors() {
  auto list = run_on_window_thread([] { return monitors_of(gdk_display_get_default()); });
  if (!list) return fail("the application is ending");
  return std::move(*list);
}

Result<PhysicalPosition> DesktopApp::cursor_position() {
  auto position = run_on_window_thread([] {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkScreen* screen = nullptr;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, &screen, &x, &y);
    int scale = screen ? gdk_monitor_get_scale_factor(gdk_display_get_monitor_at_point(display, x, y)) : 1;
    return PhysicalPosition{x * scale, y * scale};
  });
  if (!position) return fail("the application is ending");
  return *position;
}

Result<bool> DesktopApp::primary_button_down() {
  auto down = run_on_window_thread([] {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
    // X maps swapped buttons before it reports them: logical button 1 is the primary one.
    return (mask & GDK_BUTTON1_MASK) != 0;
  });
  if (!down) return fail("the application is ending");
  return *down;
}

Result<bool> DesktopApp::control_key_down() {
  auto down = run_on_window_thread([] {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
    return (mask & GDK_CONTROL_MASK) != 0;
  });
  if (!down) return fail("the application is ending");
  return *down;
}

Result<DoubleClickSettings> DesktopApp::double_click_settings() {
  auto settings = run_on_window_thread([] {
    gint time = 0, distance = 0;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &time, "gtk-double-click-distance",
                 &distance, nullptr);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
    const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    // GTK's distance reaches either way from the first click: the rectangle is twice as wide.
    const auto side = static_cast<std::uint32_t>(std::max(0, distance) * 2 * scale);
    return DoubleClickSettings{static_cast<std::uint32_t>(std::max(0, time)), side, side};
  });
  if (!settings) return fail("the application is ending");
  return *settings;
}

void DesktopApp::request_close(const std::shared_ptr<DesktopWindow>& window) {
  WindowEvent event(WindowEventKind::close_requested);
  dispatch_window_event(*window, event);
  if (!event.close_prevented() && !window->destroyed()) (void)window->destroy();
}

void DesktopApp::forget_window(DesktopWindow& window) {
  std::shared_ptr<DesktopWindow> kept = windows_.remove(window);
  if (!kept || shut_down_) return;
  WindowEvent destroyed(WindowEventKind::destroyed);
  dispatch_window_event(window, destroyed);
}

// ---- commands

void DesktopApp::handle_message(const std::string& label, JSCValue* message,
                                WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>();
  pending->app = this;
  pending->reply = webkit_script_message_reply_ref(reply);
  pending->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));

  // The command name and the arguments are taken apart, so the arguments meet the same reader and
  // depth limit as on the headless host (members sorted, a repeated member keeps its last value).
  std::optional<std::string> command_name;
  std::optional<std::string> args_text;
  if (jsc_value_is_object(message)) {
    JSCValue* command_value = jsc_value_object_get_property(message, "command");
    if (jsc_value_is_string(command_value)) {
      char* name = jsc_value_to_string(command_value);
      command_name = name;
      g_free(name);
    }
    g_object_unref(command_value);
    JSCValue* args_value = jsc_value_object_get_property(message, "args");
    if (jsc_value_is_undefined(args_value) || jsc_value_is_null(args_value)) {
      args_text = "{}";
    } else if (char* text = jsc_value_to_json(args_value, 0)) {
      args_text = text;
      g_free(text);
    }
    g_object_unref(args_value);
  }
  if (!command_name || !args_text) {
    pending->send({{"ok", false}, {"error", "invalid message: expected {command, args}"}});
    return;
  }
  if (const BodyLimit limit = body_limit_for(context(), *command_name); args_text->size() > limit.bytes) {
    pending->send({{"ok", false}, {"error", limit.refusal}});
    return;
  }
  auto parsed_args = json::parse_command_args(*args_text);
  if (!parsed_args.ok()) {
    pending->send({{"ok", false}, {"error", "invalid JSON body: " + parsed_args.message()}});
    return;
  }

  // The page has put its own listener in place before it says so: what waited for it goes now.
  if (*command_name == "framework:event.listen" && grants_allow(context().grants, label, "event.listen")) {
    auto window = std::dynamic_pointer_cast<DesktopWindow>(this->window(label));
    const Json& args = *parsed_args;
    if (window && args.is_object() && args.contains("event") && args["event"].is_string())
      window->page_listens(args["event"].get<std::string>());
  }

  InvokeRequest request;
  request.command = std::move(*command_name);
  request.args = std::move(parsed_args).value();
  request.window = label;
  request.app = this;
  const std::string command = request.command;
  request.resolver = Resolver([this, pending, command](InvokeAnswer a) {
    switch (a.kind) {
      case InvokeAnswer::Kind::ok:
        if (a.text) {
          // The same text as the tree {"ok":true,"value":...} written compactly.
          std::string answer = R"({"ok":true,"value":)";
          answer.reserve(answer.size() + a.text->size() + 1);
          answer += *a.text;
          answer += '}';
          answer_text_on_window_thread(*this, pending, std::move(answer));
        } else {
          answer_on_window_thread(*this, pending, {{"ok", true}, {"value", std::move(a.value)}});
        }
        break;
      case InvokeAnswer::Kind::error:
      case InvokeAnswer::Kind::not_allowed:
      case InvokeAnswer::Kind::not_found:
        answer_on_window_thread(*this, pending, {{"ok", false}, {"error", std::move(a.value)}});
        break;
      case InvokeAnswer::Kind::dropped:
        answer_on_window_thread(
            *this, pending,
            {{"ok", false}, {"error", "command " + command + " was dropped without an answer"}});
        break;
    }
  });

  deliver_command(std::move(request));
}

// ---- events

void DesktopApp::deliver_event(const std::string* label, std::string_view event, const Json& payload) {
  if (is_window_thread()) return deliver_on_window_thread(label, event, payload);
  std::optional<std::string> target;
  if (label) target = *label;
  (void)post([this, target, name = std::string(event), payload] {
    deliver_on_window_thread(target ? &*target : nullptr, name, payload);
  });
}

void DesktopApp::deliver_on_window_thread(const std::string* label, std::string_view event,
                                          const Json& payload) {
  const std::string script =
      "window.__LARKWELL_HOST__ && window.__LARKWELL_HOST__.deliver && "
      "window.__LARKWELL_HOST__.deliver(" +
      json_text(Json(std::string(event))) + ", " + json_text(payload) + ");";
  for (auto& w : windows_.all()) {
    if (label && w->label() != *label) continue;
    // A page that may not listen gets no events, as in the headless host.
    if (!grants_allow(context().grants, w->label(), "event.listen")) continue;
    if (label)
      w->deliver_addressed(std::string(event), script);
    else
      w->evaluate(script);
  }
}

void DesktopApp::notify_page(DesktopWindow& window, const std::string& event, const Json& payload) {
  window.evaluate(
      "window.__LARKWELL_HOST__ && window.__LARKWELL_HOST__.deliver && "
      "window.__LARKWELL_HOST__.deliver(" +
      json_text(Json(event)) + ", " + json_text(payload) + ");");
}

// ---- the loop: GTK's, which runs the queued tasks when idle

void DesktopApp::wake_loop() {
  std::lock_guard lock(wake_mutex_);
  if (wakes_ended_) return;
  wake_source_ = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<DesktopApp*>(data);
        {
          std::lock_guard held(self->wake_mutex_);
          self->wake_source_ = 0;  // a task posted from here on wakes the loop anew
        }
        self->run_posted_tasks();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void DesktopApp::leave_loop() {
  if (running_) gtk_main_quit();
}

int DesktopApp::run() {
  running_ = true;
  gtk_main();
  running_ = false;
  shut_down();
  return exit_code();
}

void DesktopApp::shut_down() {
  if (shut_down_) return;
  shut_down_ = true;
  end_core();
  {
    std::lock_guard lock(wake_mutex_);
    wakes_ended_ = true;
    if (wake_source_) g_source_remove(std::exchange(wake_source_, 0u));
  }
  stop_background_work();

  for (auto& w : windows_.all()) {
    if (!w->destroyed()) gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(w->web_view())));
  }
  if (web_context_) {
    g_object_unref(web_context_);
    web_context_ = nullptr;
  }
}

std::optional<std::string> DesktopApp::web_engine_version() const {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace larkwell::platform::desktop
