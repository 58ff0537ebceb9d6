#pragma once
// The headless host: the application's windows are records, its pages are served over loopback
// HTTP to any browser, and tests play the user through simulation endpoints. What it shares with
// the desktop host is the host core; this is only its transport, with one file per group of
// routes beside it:
//
//   ready       one line on standard output {"host":"headless","url":...,"token":...} once set-up
//               is done, and the same JSON in the 0600 file headless-host.json of the runtime folder
//   auth.cpp    no other local user; Host 127.0.0.1:<port>; `Authorization: Bearer <token>` (or
//               `?token=` on a GET) for commands, events and simulation, 401 without it; 403 for
//               another Origin or Host; the embedded files need no token
//   ipc.cpp     POST /ipc/<command>, the argument object as body, caller in X-Larkwell-Window
//               (default main): 200 result, 422 the command's error, 404 nobody takes the name,
//               403 a framework operation the caller's grants refuse
//   events.cpp  GET /events?window=<label>: server-sent events `event: <name>` `data: <json>`
//   simulation/ GET /host/... and friends, one file per desktop facility (simulation.h lists them)
//   serving.cpp every other GET: the embedded pages and files
//
// The thread that calls build() becomes the window thread and must also call run().

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fakes/recording_services.h"
#include "platform/headless/event_streams.h"
#include "platform/headless/headless_window.h"
#include "platform/host_core.h"
#include "platform/simulated_worker.h"
#include "platform/window_table.h"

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

// The recording services of a headless host, which the simulation routes read and drive.
struct RecordingServices {
  RecordingDialogs* dialogs = nullptr;
  RecordedTray* tray = nullptr;
  RecordingNotifications* notifications = nullptr;
  InMemoryHotKeys* hot_keys = nullptr;
  RecordingOpener* opener = nullptr;
  InMemoryClipboard* clipboard = nullptr;
  SimulatedDesktopInput* desktop_input = nullptr;
};

class HeadlessApp final : public HostCore {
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
  // The ready line: {"host":"headless","url":...,"token":...} in that order.
  std::string ready_line() const;

  // ---- App
  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Result<std::vector<Monitor>> available_monitors() override;
  Result<PhysicalPosition> cursor_position() override;
  Result<bool> primary_button_down() override;
  Result<bool> control_key_down() override;
  // 500 ms and 4 by 4 pixels, the usual desktop defaults.
  Result<DoubleClickSettings> double_click_settings() override;

  // ---- the simulated desktop: its monitors, the pointer and its primary button
  // Replaces the monitors; every window whose scale factor changed with them is told.
  void set_monitors(std::vector<Monitor> monitors);
  // The user moves the pointer, or presses or lets go: the presence watches see the pointer move.
  void set_pointer(PhysicalPosition position, bool primary_down, bool control_down);

  // ---- the recording services, for the simulation routes and tests in the same process
  RecordingDialogs& recorded_dialogs() { return *recording_.dialogs; }
  RecordedTray& recorded_tray() { return *recording_.tray; }
  RecordingNotifications& recorded_notifications() { return *recording_.notifications; }
  InMemoryHotKeys& in_memory_hot_keys() { return *recording_.hot_keys; }
  RecordingOpener& recorded_opener() { return *recording_.opener; }
  InMemoryClipboard& in_memory_clipboard() { return *recording_.clipboard; }
  SimulatedDesktopInput& simulated_desktop_input() { return *recording_.desktop_input; }
  SimulatedWorker& simulated_worker() { return simulated_worker_; }
  SimulatedWorker* simulated_selection_worker() override { return &simulated_worker_; }

  // ---- for the windows
  std::vector<Monitor> monitors() const;
  // Hands the event to the window-event handler on the window thread.
  void raise(std::shared_ptr<HeadlessWindow> window, WindowEvent event);
  void request_close(std::shared_ptr<HeadlessWindow> window);
  void forget_window(std::shared_ptr<HeadlessWindow> window);
  void focus_moved_to(const std::string& label);

  // ---- for the routes
  EventStreams& event_streams() { return streams_; }
  // Waits until the window thread has handled what is queued for it now; false once it has ended.
  bool settle();

 private:
  HeadlessApp(AppSpec spec, Services services, HeadlessOptions options, RecordingServices recording);

  void deliver_event(const std::string* label, std::string_view event, const Json& payload) override;
  Status start_serving();
  void announce();
  void shut_down();

  HeadlessOptions options_;
  mutable std::mutex desktop_mutex_;  // the monitors and the pointer
  std::vector<Monitor> monitors_;
  PhysicalPosition pointer_;
  bool primary_down_ = false;
  bool control_down_ = false;
  std::string token_;
  std::uint16_t port_ = 0;
  RecordingServices recording_;
  SimulatedWorker simulated_worker_;

  WindowTable<HeadlessWindow> windows_;
  EventStreams streams_;

  std::unique_ptr<httplib::Server> server_;
  std::thread server_thread_;
  std::optional<std::filesystem::path> ready_file_;
  bool shut_down_ = false;
};

}  // namespace larkwell::platform
