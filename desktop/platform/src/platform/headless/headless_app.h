#pragma once
// The headless host: the application's windows are records, its pages are served over loopback
// HTTP to any browser, and tests play the user through simulation endpoints.
//
//   ready      one line on standard output {"host":"headless","url":...,"token":...} once set-up
//              is done, and the same JSON in the 0600 file headless-host.json of the runtime folder
//   auth       `Authorization: Bearer <token>`, or the SameSite=Strict HttpOnly cookie set when a
//              page first loads with `?token=`; 401 without it; 403 for another Origin
//   commands   POST /ipc/<command>, the argument object as body, caller in X-Larkwell-Window
//              (default main): 200 result, 422 the command's error, 404 nobody takes the name,
//              403 a framework operation the caller's grants refuse
//   events     GET /events?window=<label>: server-sent events `event: <name>` `data: <json>`
//   simulation GET /host/windows, POST /host/close, POST /host/move, GET /host/notifications,
//              POST /host/notification, GET /host/tray, POST /host/tray, GET /host/opened,
//              PUT /host/clipboard
//
// The thread that calls build() becomes the window thread and must also call run().

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/fakes/recording_services.h"
#include "platform/headless/headless_window.h"
#include "platform/window_table.h"
#include "platform/worker_pool.h"

namespace httplib {
class Server;
}

namespace larkwell::platform {

struct HeadlessOptions {
  std::uint16_t port = 0;  // 0: any free port
  // Print the ready line and write headless-host.json (the program does; in-process tests need not).
  bool announce = true;
  std::FILE* ready_stream = stdout;
  std::vector<Monitor> monitors;  // empty: one 1920 x 1080 monitor at scale 1
};

class HeadlessApp final : public App {
 public:
  // Creates the configured windows, runs set-up, then starts serving.
  static Result<std::unique_ptr<HeadlessApp>> build(AppSpec spec, HeadlessOptions options = {});
  ~HeadlessApp() override;

  // The event loop; returns the exit code once an exit went through.
  int run() override;

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string origin() const;
  std::string url() const { return origin() + "/"; }
  Json ready_json() const;
  // The ready line: {"host":"headless","url":...,"token":...} in that order.
  std::string ready_line() const;

  // ---- App
  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Result<std::vector<Monitor>> available_monitors() override;
  Result<PhysicalPosition> cursor_position() override;
  Status emit(std::string_view event, const Json& payload) override;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  bool is_window_thread() const override;
  bool post(std::function<void()> task) override;
  void request_exit(int code) override;

  // ---- the recording services, for tests in the same process
  RecordingDialogs& recorded_dialogs() { return *dialogs_; }
  RecordedTray& recorded_tray() { return *tray_; }
  RecordingNotifications& recorded_notifications() { return *notifications_; }
  InMemoryHotKeys& in_memory_hot_keys() { return *hot_keys_; }
  RecordingOpener& recorded_opener() { return *opener_; }
  InMemoryClipboard& in_memory_clipboard() { return *clipboard_; }

  // ---- for the windows
  const std::vector<Monitor>& monitors() const { return monitors_; }
  // Hands the event to the window-event handler on the window thread (inline when already there).
  void raise(std::shared_ptr<HeadlessWindow> window, WindowEvent event);
  void request_close(std::shared_ptr<HeadlessWindow> window);
  void forget_window(std::shared_ptr<HeadlessWindow> window);
  void focus_moved_to(const std::string& label);

 private:
  struct EventStream;
  struct Pending;

  HeadlessApp(AppSpec spec, Services services, HeadlessOptions options, RecordingDialogs* dialogs,
              RecordedTray* tray, RecordingNotifications* notifications, InMemoryHotKeys* hot_keys,
              RecordingOpener* opener);

  Status start_serving();
  void install_routes();
  void announce();
  void shut_down();
  void push_event(const std::optional<std::string>& label, const std::string& frame);
  // Waits until the window thread has handled what is queued for it now.
  bool settle();

  HeadlessOptions options_;
  std::vector<Monitor> monitors_;
  std::string token_;
  std::uint16_t port_ = 0;
  std::thread::id window_thread_;

  RecordingDialogs* dialogs_;
  RecordedTray* tray_;
  RecordingNotifications* notifications_;
  InMemoryHotKeys* hot_keys_;
  RecordingOpener* opener_;
  InMemoryClipboard* clipboard_ = nullptr;

  WindowTable<HeadlessWindow> windows_;

  // window thread queue
  std::mutex loop_mutex_;
  std::condition_variable loop_cv_;
  std::deque<std::function<void()>> loop_tasks_;
  bool loop_ended_ = false;
  bool exit_now_ = false;
  int exit_code_ = 0;

  // serial delivery of IPC requests
  WorkerPool delivery_{1};

  // event streams
  std::mutex streams_mutex_;
  std::vector<std::shared_ptr<EventStream>> streams_;

  std::unique_ptr<httplib::Server> server_;
  std::thread server_thread_;
  std::optional<std::filesystem::path> ready_file_;
  bool shut_down_ = false;
};

}  // namespace larkwell::platform
