#pragma once
// The desktop host: GTK 3 windows with WebKitGTK web views on X11. What it shares with the
// headless host is the host core; this is its transport:
//
//   pages      the embedded files under larkwell://localhost/, served as the asset table says,
//              every HTML answer with the content security policy
//   marker     window.__LARKWELL_HOST__ = {kind: "desktop", label} before the page's scripts run
//   commands   the script-message handler `larkwell` with reply: {command, args} in, {ok: true,
//              value} or {ok: false, error} back as JSON text; the caller is the web view's own
//              window. A large answer's reply is "@" and the path under larkwell://localhost/ at
//              which the page fetches the text, once
//   events     script evaluation of window.__LARKWELL_HOST__.deliver(event, payload), for the
//              windows whose grants allow listening
//
// The thread that calls build() becomes the window thread and must also call run().

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/desktop/desktop_window.h"
#include "platform/host_core.h"
#include "platform/window_table.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace larkwell::platform::desktop {

inline constexpr const char* kPageScheme = "larkwell";
inline constexpr const char* kPageOrigin = "larkwell://localhost";

// What the process must settle before GTK and WebKit start: the X11 backend (the floating windows
// need global positions and keep-above), no DMA-BUF renderer unless the user chose one (it
// leaves windows blank on many X11 set-ups), and no GL driver loaded in this process.
void prepare_desktop_environment();
// Whether the web engine draws with its DMA-BUF renderer, as the environment chose it: WebKit
// takes any value but "0" of WEBKIT_DISABLE_DMABUF_RENDERER as no.
bool dmabuf_renderer();

// Whether an X display can be opened (DISPLAY set and reachable).
bool display_available();

class DesktopApp final : public HostCore {
 public:
  // Opens the display, creates the configured windows, runs set-up.
  static Result<std::unique_ptr<DesktopApp>> build(AppSpec spec);
  ~DesktopApp() override;

  int run() override;

  // ---- App
  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Result<std::vector<Monitor>> available_monitors() override;
  Result<PhysicalPosition> cursor_position() override;
  std::optional<std::string> web_engine_version() const override;
  Result<bool> primary_button_down() override;
  Result<bool> control_key_down() override;
  Result<DoubleClickSettings> double_click_settings() override;

  // ---- for the windows, on the window thread
  WebKitWebContext* web_context() const { return web_context_; }
  std::string page_url(const std::string& page) const;
  std::string content_security_policy() const;
  void raise(DesktopWindow& window, WindowEvent& event) { dispatch_window_event(window, event); }
  void request_close(const std::shared_ptr<DesktopWindow>& window);
  void forget_window(DesktopWindow& window);
  void handle_message(const std::string& label, JSCValue* message, WebKitScriptMessageReply* reply);
  // The page's own notice of a change of its window (size, focus).
  void notify_page(DesktopWindow& window, const std::string& event, const Json& payload);
  // A large answer kept for the page to fetch (taken from `text`): the path it is served at, once.
  std::optional<std::string> park_answer(std::string& text);

 private:
  DesktopApp(AppSpec spec, Services services);
  static void serve_page(WebKitURISchemeRequest* request, void* self);
  // Events are queued for the window thread, never waited for: an emitter may hold a lock that
  // the window thread is waiting for.
  void deliver_event(const std::string* label, std::string_view event, const Json& payload) override;
  void deliver_on_window_thread(const std::string* label, std::string_view event, const Json& payload);
  void wake_loop() override;
  void leave_loop() override;
  void shut_down();

  std::optional<std::string> take_parked_answer(std::string_view path);

  WebKitWebContext* web_context_ = nullptr;
  WindowTable<DesktopWindow> windows_;
  // Parked answers by path, oldest first; window thread only. A page that is gone before it
  // fetches its answer leaves it here until newer ones push it out.
  std::deque<std::pair<std::string, std::string>> parked_answers_;
  bool running_ = false;
  bool shut_down_ = false;
  // The wake-up waiting in GTK's loop, which names this host: removed when the host shuts down,
  // since the loop outlives it. Posts come from any thread.
  std::mutex wake_mutex_;
  unsigned wake_source_ = 0;
  bool wakes_ended_ = false;
};

}  // namespace larkwell::platform::desktop
